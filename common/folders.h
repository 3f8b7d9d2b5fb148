#pragma once
// Folders: making, moving, listing and removing them with the system's own
// failure texts (common/file_io.h's form). Platform file folders_win32.cpp;
// the host's real one is folders_posix.cpp.

#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"

namespace common {

// The folder and any parents it lacks; one that exists already is no failure.
Result<void> make_folders(const std::filesystem::path& path);

// Renames a file or folder within one volume; fails when to exists.
Result<void> move_entry(const std::filesystem::path& from, const std::filesystem::path& to);

// The folder with everything in it. A link inside is removed as a link: what it
// points to is never entered. A path that does not exist is no failure.
Result<void> remove_tree(const std::filesystem::path& path);

// The names of the folders directly inside path (no links); none when path
// does not exist.
std::vector<std::string> folder_names(const std::filesystem::path& path);

// The names of the regular files directly inside path; none when path does
// not exist.
std::vector<std::string> file_names(const std::filesystem::path& path);

}  // namespace common
