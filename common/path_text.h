#pragma once
// Paths shown to users are UTF-8; the platform file knows the native encoding.

#include <filesystem>
#include <string>
#include <string_view>

namespace common {

std::string path_text(const std::filesystem::path& path);
std::filesystem::path path_from_utf8(std::string_view utf8);

}  // namespace common
