#pragma once
// The installed version: the text of the file "version" in the installation
// directory, which comes with the installation and which no program writes.

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace common {

// What a missing, unreadable or non-UTF-8 version file reads as.
inline constexpr std::string_view unknown_version = "0.0.0";

enum class EmptyVersion {
    kept,     // the pet and the upgrade program: a blank file gives the empty text
    unknown,  // the settings program: a blank file gives unknown_version
};

// The file's content (or why it could not be read) as the installed version:
// trimmed of Unicode white space at both ends; a byte-order mark is no white
// space and stays.
std::string installed_version_from(const Result<std::string>& file_content, EmptyVersion empty);

// The file "version" in dir.
std::string installed_version(const std::filesystem::path& dir, EmptyVersion empty);

}  // namespace common
