#pragma once
// The checks of a character (mappings.json and its clips) against what the pet
// does with them: each problem says where it is and what the pet would do.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "kirrin/mappings.h"
#include "tools/authoring/clip_sidecar.h"

namespace authoring {

// error: the pet would misbehave (a clip it cannot play, a rule that names
// nothing, a walk that never moves); warning: legal, but likely not meant.
enum class Severity { error, warning };

struct Problem {
    Severity severity;
    std::string text;
};

// What reading one clip found.
struct ClipFacts {
    std::uint64_t pictures = 0;
    std::uint32_t width = 0, height = 0;  // of the first picture
    bool sizes_vary = false;
    int bits_per_pixel = 8;
    bool all_420 = true;
    // From the clip's sidecar: absent without one; unreadable says why it could not be used.
    std::optional<ClipMaking> made;
    std::optional<std::string> unreadable_sidecar;
};

// file: an action's "file" value; gives the facts or the reader's error text.
using ClipLookup = std::function<common::Result<ClipFacts>(const std::string& file)>;

// The problems in the order a reader of mappings.json meets them: the root,
// the actions (sorted by name), the events, the rules.
std::vector<Problem> check_character(const kirrin::Mappings& mappings, const ClipLookup& clips);

}  // namespace authoring
