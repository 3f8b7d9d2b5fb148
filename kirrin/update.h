#pragma once
// The pet's update check: once per start, in the background, it asks the update
// server for the latest version and, when that is numerically higher than the
// installed one, starts the upgrade program and lets it go. Every failure ends
// the check silently.

#include <string>
#include <string_view>

#include "common/json_reader.h"
#include "common/result.h"

namespace kirrin {

// Runs auto_check_update on a thread of its own that is never joined. Ends the
// program at once with exit status 101 when the thread cannot be created.
void start_update_check();

void auto_check_update();

// Whether installed is the lower version, comparing dot-separated pieces as
// unsigned numbers ("+" allowed; anything else, or too large, counts as 0) and
// missing pieces as 0.
bool version_lt(std::string_view installed, std::string_view server);

// The pet reads only the version of the server's answer.
struct Latest {
    std::string version;
};
common::Result<void> read_into(common::json::Reader& reader, Latest& latest);

}  // namespace kirrin
