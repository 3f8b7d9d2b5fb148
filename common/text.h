#pragma once
// UTF-8 is the text of every program; UTF-16 is only what the system calls take.
// Conversions never fail: what cannot be decoded becomes U+FFFD.

#include <string>
#include <string_view>

namespace common {

// UTF-16 with a terminating 0 (std::u16string keeps one after its last unit,
// so c_str() is what wide-character system calls take).
using WideText = std::u16string;

WideText wide(std::string_view utf8);

std::string utf16_to_utf8(std::u16string_view utf16);

// Bytes that should be UTF-8; every maximal ill-formed subsequence becomes one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// The character at bytes[pos], pos < bytes.size(); pos moves past it. An
// ill-formed sequence gives U+FFFD and pos moves past its maximal subpart.
char32_t next_char(std::string_view bytes, std::size_t& pos);

// Appends one Unicode scalar value as UTF-8.
void append_utf8(std::string& out, char32_t c);

bool is_unicode_white_space(char32_t c);

// Trims every character with the Unicode White_Space property from both ends.
// U+FEFF (a byte-order mark) is not white space.
std::string_view trim(std::string_view utf8);
std::string_view trim_end(std::string_view utf8);

// Comparisons where only the ASCII letters A-Z and a-z match across case, as
// protocols and file names of this system need; other bytes match themselves.
char ascii_lower(char c);
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);
bool contains_ignoring_ascii_case(std::string_view text, std::string_view part);

}  // namespace common
