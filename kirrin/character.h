#pragma once
// A character: a folder with character.json (who it is), mappings.json (how it
// behaves) and assets/*_hevc.h265 (its clips). The installation folder holds the
// default character; the per-user library holds the others, one folder each,
// named by the character's id.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace kirrin {

// The character of the installation folder. It has no folder in the library.
inline constexpr std::string_view DEFAULT_CHARACTER = "default";
inline constexpr std::string_view CHARACTER_FILE = "character.json";
inline constexpr std::size_t MAX_ID_LENGTH = 40;

struct CharacterInfo {
    std::string id;
    std::string name;
    std::string author;
    std::string version;
    std::string description;
    std::string preview;  // file name of a PNG picture in the character's folder
    std::optional<std::string> licence;
};

// The id as a folder name: ASCII letters in lower case, digits, '-' and '_';
// every other run of characters becomes one '-', and '-' at either end goes.
// Nothing when that leaves no name, a name longer than MAX_ID_LENGTH, "default"
// or a name Windows keeps for devices (con, nul, com1 ...).
std::optional<std::string> sanitise_id(std::string_view id);

// character.json's text; every field but licence is required and a string. The
// id comes back sanitised, and the preview must be a plain file name ending in
// ".png". Errors read "character.json：{reason}".
common::Result<CharacterInfo> parse_character(std::string_view text);

// The same from a folder.
common::Result<CharacterInfo> read_character(const std::filesystem::path& folder);

}  // namespace kirrin
