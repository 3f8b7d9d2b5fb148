/*
 * Passes paths through as native bytes; only ill-formed UTF-8 changes, when shown as text.
 */
#include "common/path_text.h"

#include "common/text.h"

namespace common {

std::string path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

std::filesystem::path path_from_utf8(std::string_view utf8) { return std::filesystem::path(std::string(utf8)); }

}  // namespace common
