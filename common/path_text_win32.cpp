/*
 * Converts between a path's UTF-16 units and UTF-8. Unpaired surrogates and ill-formed bytes
 * become U+FFFD, so such a path does not round-trip.
 */
#include "common/path_text.h"

#include "common/text.h"
#include "common/wide_win32.h"

namespace common {

std::string path_text(const std::filesystem::path& path) {
    const std::wstring& native = path.native();
    return utf16_to_utf8(utf16_units(native.data(), native.size()));
}

std::filesystem::path path_from_utf8(std::string_view utf8) {
    const WideText units = wide(utf8);
    return std::filesystem::path(std::wstring(units.begin(), units.end()));
}

}  // namespace common
