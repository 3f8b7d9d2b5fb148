#pragma once
// A character package (.kirrin): a character's folder zipped, and the checks it
// passes before anything of it is written. It is untrusted input.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "kirrin/character.h"
#include "kirrin/zip_reader.h"

namespace kirrin {

inline constexpr std::string_view PACKAGE_EXTENSION = ".kirrin";

// Far more than a character needs (the default one is 15 clips, 3 MB), far
// less than a zip bomb would unpack to.
inline constexpr ZipLimits PACKAGE_LIMITS{512, 32ull * 1024 * 1024, 128ull * 1024 * 1024};
// The package file itself, read whole.
inline constexpr std::uint64_t MAX_PACKAGE_BYTES = 128ull * 1024 * 1024;
inline constexpr std::uint64_t MAX_PREVIEW_BYTES = 2ull * 1024 * 1024;
inline constexpr std::uint64_t MAX_CLIP_PICTURES = 100'000;

struct Package {
    CharacterInfo info;
    std::vector<ZipFile> files;  // every file, at its name inside the character's folder
};

// Why a clip's bytes would not play as the pet and the character checker
// require: it decodes to pictures of one size, 8-bit 4:2:0, an even colour
// image of at least 16 x 16 beside its matte. Nothing when it would.
common::Result<void> check_clip(std::string clip);

// The package, or the first reason it is refused:
// - the zip itself (read_zip, PACKAGE_LIMITS);
// - a file that is not one of the folder's own: character.json, mappings.json,
//   the preview picture it names, assets/<name>_hevc.h265 and the sidecars
//   beside them (assets/<name>_hevc.h265.json, accepted and left out of files);
// - character.json (parse_character) or its preview missing or not a PNG;
// - mappings.json as the pet's loader reads it, a root action it lacks, an
//   action whose file points outside the folder (a path, not a base name) or
//   whose clip is missing or would not play (check_clip).
common::Result<Package> check_package(std::string_view archive);

}  // namespace kirrin
