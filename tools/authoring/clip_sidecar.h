#pragma once
// The small JSON file convert-clip writes beside each clip (NAME_hevc.h265.json):
// what the clip itself does not carry, the frame rate it was made for and its
// frame count. The pet never reads it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "common/result.h"

namespace authoring {

struct ClipMaking {
    double fps = 0;
    std::uint64_t frames = 0;
};

std::filesystem::path sidecar_path(const std::filesystem::path& clip);

// Absent when there is no sidecar; an error text when there is one that cannot
// be read or says nothing usable.
common::Result<std::optional<ClipMaking>> read_sidecar(const std::filesystem::path& clip);

// The sidecar's text alone; other keys are skipped, for tools that note more.
common::Result<ClipMaking> parse_sidecar(std::string_view text);

}  // namespace authoring
