#pragma once
// The pet's update check: once per start, in the background, it asks the update
// server for the latest version and, when that is numerically higher than the
// installed one, starts the upgrade program and lets it go. Every failure ends
// the check silently. A version the user declined (cancelled in the setup
// program) is not started again by the check until the server offers a higher
// one; the tray menu offers it instead.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/json_reader.h"
#include "common/result.h"

namespace kirrin {

// Runs auto_check_update on a thread of its own that is never joined. Ends the
// program at once with exit status 101 when the thread cannot be created.
void start_update_check();

void auto_check_update();

// The check's two halves: the version the update server names, nothing when it
// cannot be asked or gives no such answer (every failure is silent)...
std::optional<std::string> fetch_latest_version();
// ...and what the pet does with it: starts the upgrade, or keeps it for the tray.
void take_latest_version(std::string_view latest);

// The check can run in a process of its own (update_helper.h), which writes
// the version as one line; a version that would not stay one line, or is
// longer than any version, is written as nothing.
inline constexpr std::size_t MAX_HELPER_VERSION = 128;
std::string helper_output(const std::optional<std::string>& latest);
// The version in what the helper wrote: its first line, ended by a line feed.
std::optional<std::string> latest_from_helper(std::string_view output);

// Whether installed is the lower version, comparing dot-separated pieces as
// unsigned numbers ("+" allowed; anything else, or too large, counts as 0) and
// missing pieces as 0.
bool version_lt(std::string_view installed, std::string_view server);

// Whether the check starts the upgrade for the server's version: it is higher
// than the installed one and, when the user declined an update, than that one.
bool starts_upgrade(std::string_view installed, std::string_view server, const std::optional<std::string>& declined);

// The update that the check found and did not start because the user had
// declined it; none until the check has found one. Safe from any thread.
std::optional<std::string> waiting_update();

// Starts upgrade.exe of the installation, as the check does; false when there is none or it did not start.
bool start_upgrade();

// Platform (update_win32.cpp): the declined version, which the setup program
// keeps as the value DeclinedUpdate under HKCU\Software\Kirrin.
std::optional<std::string> declined_update();

// The pet reads only the version of the server's answer.
struct Latest {
    std::string version;
};
common::Result<void> read_into(common::json::Reader& reader, Latest& latest);

}  // namespace kirrin
