#pragma once
// Replacing a file's whole content so that a reader, or the file after a crash or
// a full disk, holds either the old text or the new one, never a part of either.

#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace settings {

// The new content goes to a temporary file beside target, which then takes
// target's place in one step; on failure the temporary file is removed and
// target is left as it was. The error is the system's reason.
common::Result<void> replace_file_content(const std::filesystem::path& target, std::string_view bytes);

// The temporary file's name for target.
std::filesystem::path temporary_path_for(const std::filesystem::path& target);

// Platform file: moves from over to, replacing it, in one step.
common::Result<void> move_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace settings
