#pragma once
// common/text.h's UTF-16 as the wide-character system calls take it, and back:
// on Windows a wchar_t is one UTF-16 unit. Windows-only header, for the platform files.

#include <cstddef>
#include <string_view>

#include "common/text.h"

namespace common {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "wchar_t is a UTF-16 unit");

inline const wchar_t* wide_ptr(const char16_t* units) { return reinterpret_cast<const wchar_t*>(units); }
inline wchar_t* wide_ptr(char16_t* units) { return reinterpret_cast<wchar_t*>(units); }
// NUL-terminated, for calls that take a string.
inline const wchar_t* wide_ptr(const WideText& text) { return wide_ptr(text.c_str()); }
// For calls that may write into the text (CreateProcessW's command line).
inline wchar_t* wide_ptr(WideText& text) { return wide_ptr(text.data()); }

inline std::u16string_view utf16_units(const wchar_t* units, std::size_t length) {
    return {reinterpret_cast<const char16_t*>(units), length};
}
// Up to the terminating NUL.
inline std::u16string_view utf16_units(const wchar_t* units) {
    return utf16_units(units, std::wstring_view(units).size());
}

}  // namespace common
