#pragma once
// The directory of the running executable, which every program resolves its files against.

#include <cstdint>
#include <filesystem>

#include "common/result.h"

namespace common {

// Full path of the running executable (GetModuleFileNameW, however long); the
// error is the system error code. Platform file.
Result<std::filesystem::path, std::uint32_t> executable_path();

// The executable's path without its last component, which every program finds
// its files beside; "." (the working directory) when there is none.
std::filesystem::path exe_dir();

}  // namespace common
