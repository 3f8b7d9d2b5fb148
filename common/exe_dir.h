#pragma once
// The directory of the running executable, which every program resolves its files against.

#include <filesystem>
#include <optional>

namespace common {

// Full path of the running executable; absent when the system cannot give it. Platform file.
std::optional<std::filesystem::path> executable_path();

// The executable's path without its last component, or fallback when there is none
// (the pet falls back to the empty path, the settings program to ".").
std::filesystem::path exe_dir(const std::filesystem::path& fallback);

}  // namespace common
