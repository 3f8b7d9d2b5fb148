/*
 * Converts between UTF-8 and UTF-16, repairs ill-formed UTF-8, and trims and compares text.
 * Reading UTF-8 goes through decode_utf8, which moves a position forward and reports ill-formed
 * input by a flag beside U+FFFD, because U+FFFD may also stand validly in the text. The
 * conversions append each decoded character to their output, while validation and trimming look at
 * the flag. The trims return views into the caller's bytes, which must outlive them.
 */
#include "common/text.h"

#include <algorithm>
#include <cstdint>

namespace common {
namespace {

constexpr char32_t replacement = 0xFFFD;

void append_utf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        // Splits the 20 bits left after the subtraction into a surrogate pair: U+1F600 leaves
        // 0xF600, whose upper bits 0x3D give 0xD83D and lower bits 0x200 give 0xDE00.
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
}

// Decodes one character at bytes[pos]. On an ill-formed sequence returns U+FFFD
// and advances over its maximal subpart (the Unicode-recommended practice), so
// that a valid character following a broken one is never swallowed.
char32_t decode_utf8(std::string_view bytes, std::size_t& pos, bool& ok) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    const std::uint8_t lead = byte(pos);
    ok = true;
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    int length = 0;
    char32_t c = 0;
    std::uint8_t low = 0x80, high = 0xBF;  // bounds of the second byte
    // C0 and C1 are left out because they could only encode characters below U+0080, which take
    // one byte. They reach the last branch, as do stray continuation bytes and leads above F4.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0F;
        // A smaller second byte would encode a character below U+0800, which has a two-byte form.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07;
        // F0 must reach at least U+10000, and F4 must not pass U+10FFFF, the last code point.
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        ++pos;
        ok = false;
        return replacement;
    }
    std::size_t i = pos + 1;
    for (int n = 1; n < length; ++n, ++i) {
        const std::uint8_t lo = n == 1 ? low : 0x80;
        const std::uint8_t hi = n == 1 ? high : 0xBF;
        if (i >= bytes.size() || byte(i) < lo || byte(i) > hi) {
            // Leaves the offending byte unread: in E2 82 41 the first two bytes give one U+FFFD
            // and 41 is decoded next as A. For a truncated sequence this is the end of the input.
            pos = i;
            ok = false;
            return replacement;
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        c = (c << 6) | (byte(i) & 0x3F);
    }
    pos = i;
    return c;
}

template <class Sink>
void for_each_char(std::string_view bytes, Sink sink) {
    std::size_t pos = 0;
    bool ok = true;
    while (pos < bytes.size()) sink(decode_utf8(bytes, pos, ok));
}

}  // namespace

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

WideText wide(std::string_view utf8) {
    WideText out;
    // Enough for any input: a unit comes from at least one byte, and a surrogate pair from four.
    out.reserve(utf8.size());
    for_each_char(utf8, [&](char32_t c) { append_utf16(out, c); });
    return out;
}

std::string utf16_to_utf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        const char16_t u = utf16[i];
        // The bound on i + 1 comes before the read of the next unit. A high surrogate without a
        // low one after it falls to the next branch and becomes U+FFFD alone.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
            append_utf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (utf16[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            append_utf8(out, replacement);
        } else {
            append_utf8(out, u);
        }
    }
    return out;
}

std::string utf8_lossy(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    // U+FFFD takes three bytes, so a single bad byte grows the text by two; the margin covers four
    // of those before the string must grow.
    out.reserve(bytes.size() + 8);
    for_each_char(bytes, [&](char32_t c) { append_utf8(out, c); });
    return out;
}

char32_t next_char(std::string_view bytes, std::size_t& pos) {
    bool ok = true;
    return decode_utf8(bytes, pos, ok);
}

bool is_valid_utf8(std::string_view bytes) {
    std::size_t pos = 0;
    bool ok = true;
    while (pos < bytes.size()) {
        decode_utf8(bytes, pos, ok);
        if (!ok) return false;
    }
    return true;
}

bool is_unicode_white_space(char32_t c) {
    switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000: return true;
        default: return c >= 0x2000 && c <= 0x200A;
    }
}

std::string_view trim_end(std::string_view utf8) {
    // Walk forward so that character boundaries stay right for any input.
    std::size_t pos = 0, keep = 0;
    bool ok = true;
    while (pos < utf8.size()) {
        const char32_t c = decode_utf8(utf8, pos, ok);
        // keep is the end of the last character that stays, so white space between words survives
        // and text of white space alone gives an empty view.
        if (!ok || !is_unicode_white_space(c)) keep = pos;
    }
    return utf8.substr(0, keep);
}

std::string_view trim(std::string_view utf8) {
    std::size_t pos = 0;
    bool ok = true;
    while (pos < utf8.size()) {
        std::size_t next = pos;
        const char32_t c = decode_utf8(utf8, next, ok);
        // Decoding moves next, not pos, so pos still marks the start of this first character to
        // keep.
        if (!ok || !is_unicode_white_space(c)) break;
        pos = next;
    }
    return trim_end(utf8.substr(pos));
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal here reads as many bytes from b as a has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

bool contains_ignoring_ascii_case(std::string_view text, std::string_view part) {
    const auto same = [](char x, char y) { return ascii_lower(x) == ascii_lower(y); };
    return std::search(text.begin(), text.end(), part.begin(), part.end(), same) != text.end();
}

}  // namespace common
