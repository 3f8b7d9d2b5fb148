#pragma once
// Opening a character for the pet and putting it into the running pet: at
// start, and whenever the user chooses another one (from the tray or the
// settings window), without a restart.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/result.h"
#include "common/text.h"
#include "kirrin/mappings.h"
#include "kirrin/state.h"
#include "kirrin/video.h"

namespace kirrin {

struct OpenedCharacter {
    std::string id;
    Mappings mappings;
    std::unordered_map<std::string, common::WideText> clip_paths;
    Decoder root;
    std::size_t mappings_digest = 0;  // of mappings.json's bytes: whether it changed since
};

// Why a character would not open, by the step that failed, with the texts the
// start-up message box words its own from.
struct OpenFailure {
    enum class Step { mappings, root_action, root_clip } step;
    std::string text;          // the loader's or the clip reader's error, or the root action's name
    std::string root_display;  // the root clip's path as shown (root_clip only)
};

// The character of that id: "default" is today's search (mappings.json
// next to the executable, then in the working directory); another id, its
// folder in the library, which takes the installation folder's place for
// finding clips. root_clip, when given, replaces the root action's clip.
common::Result<OpenedCharacter, OpenFailure> open_character(std::string_view id,
                                                            const std::optional<std::string>& root_clip);

// The failure as one line for someone choosing characters (not the start-up box).
std::string failure_text(std::string_view id, const OpenFailure& failure);

// The digest of a character's mappings.json as it is now; nothing when it
// cannot be read.
std::optional<std::size_t> mappings_digest(std::string_view id);

// The running pet takes the character: its behaviour and clips, nothing kept
// of the old one's pictures or sensor readings, and its root action playing
// from its first picture at the window's current place.
void take_character(PetState& state, OpenedCharacter opened);

}  // namespace kirrin
