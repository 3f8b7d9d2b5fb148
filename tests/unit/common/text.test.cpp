/*
 * Checks the text helpers: repairing and stepping through UTF-8, converting to and from UTF-16,
 * trimming white space and comparing without regard to ASCII case. Broken input is never an error
 * here; the decoders put U+FFFD in its place, and how many of them appear is part of what is
 * checked. The inputs are mostly spelled as bytes, so that the exact boundaries show.
 */
#include "common/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace common;

namespace {

// U+FFFD, the replacement character, in UTF-8.
const std::string fffd = "\xEF\xBF\xBD";

struct LossyCase {
    const char* name;
    std::string input;
    std::string expected;
};

TEST(Utf8Lossy, ReplacesEachMaximalIllFormedSubsequence) {
    // A cut-off sequence whose bytes could still begin a valid character is replaced as one unit:
    // E4 B8 gives one U+FFFD. Where the second byte already rules out a character, each byte is
    // replaced by itself: ED may not be followed by A0, so ED A0 80 gives three, and F4 90 80 80
    // gives four.
    const LossyCase cases[] = {
        {"valid ascii and cjk", "ab\xE4\xB8\xAD", "ab\xE4\xB8\xAD"},
        {"lone continuation", "a\x80z", "a" + fffd + "z"},
        {"overlong two-byte", "\xC0\xAF", fffd + fffd},
        {"truncated three-byte at end", "x\xE4\xB8", "x" + fffd},
        {"truncated sequence before ascii", "\xE4\xB8z", fffd + "z"},
        {"encoded surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
        {"above U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
        {"invalid lead byte", "\xFF", fffd},
        {"four-byte valid", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_lossy(c.input), c.expected) << c.name;
        // Text is valid exactly when the repair leaves it unchanged, so the expected output
        // answers both questions.
        EXPECT_EQ(is_valid_utf8(c.input), c.input == c.expected) << c.name;
    }
}

TEST(NextChar, StepsOverOneCharacterOrOneMaximalIllFormedSubpart) {
    const struct {
        const char* name;
        std::string input;
        std::vector<char32_t> chars;
        std::vector<std::size_t> ends;  // pos after each character
    } cases[] = {
        {"ascii", "ab", {U'a', U'b'}, {1, 2}},
        {"two, three and four bytes", "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", {0xE9, 0x4E2D, 0x1F600}, {2, 5, 9}},
        {"ideographic space", "\xE3\x80\x80x", {0x3000, U'x'}, {3, 4}},
        {"truncated three-byte before ascii", "\xE4\xB8z", {0xFFFD, U'z'}, {2, 3}},
        {"encoded surrogate", "\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}, {1, 2, 3}},
        {"truncated at the end", "\xF0\x9F\x98", {0xFFFD}, {3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char32_t> chars;
        std::vector<std::size_t> ends;
        // The loop has no step of its own: next_char moves pos, and must do so even on broken
        // input or the loop would not end. For E4 B8 z the first call returns U+FFFD with pos at
        // 2, the second z with pos at 3.
        for (std::size_t pos = 0; pos < c.input.size();) {
            chars.push_back(next_char(c.input, pos));
            ends.push_back(pos);
        }
        EXPECT_EQ(chars, c.chars);
        EXPECT_EQ(ends, c.ends);
    }
}

TEST(Wide, RoundTripsAndReplacesBrokenInput) {
    // U+1F600 lies beyond 16 bits and becomes a pair: 0x1F600 - 0x10000 = 0xF600, whose upper ten
    // bits 0x3D give D83D and lower ten bits 0x200 give DE00.
    EXPECT_EQ(wide("a\xE4\xB8\xAD\xF0\x9F\x98\x80"), (std::u16string{u'a', 0x4E2D, 0xD83D, 0xDE00}));
    EXPECT_EQ(wide("\xE4\xB8"), std::u16string(1, char16_t(0xFFFD)));
    const WideText w = wide("abc");
    // Index 3 is just past the three units, where the terminator must be.
    EXPECT_EQ(w.c_str()[3], u'\0');
    EXPECT_EQ(utf16_to_utf8(wide("桌宠 Kirrin 😀")), "桌宠 Kirrin 😀");
}

TEST(Utf16ToUtf8, UnpairedSurrogatesBecomeReplacement) {
    // A surrogate counts only as a high one directly followed by a low one. In the wrong order
    // neither has a partner, so two replacements appear; after a lone high surrogate the x that
    // follows is kept.
    const struct {
        const char* name;
        std::u16string input;
        std::string expected;
    } cases[] = {
        {"lone high at end", {u'a', 0xD800}, "a" + fffd},     {"lone low", {0xDC00, u'b'}, fffd + "b"},
        {"reversed pair", {0xDC00, 0xD800}, fffd + fffd},     {"high then ascii", {0xD83D, u'x'}, fffd + "x"},
        {"valid pair", {0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(utf16_to_utf8(c.input), c.expected) << c.name;
}

TEST(Trim, RemovesEveryUnicodeWhiteSpaceButNotTheByteOrderMark) {
    const char* spaces[] = {"\t",           "\n",           "\v",
                            "\f",           "\r",           " ",
                            "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80",
                            "\xE2\x80\x80", "\xE2\x80\x8A", "\xE2\x80\xA8",
                            "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
                            "\xE3\x80\x80"};
    for (const char* s : spaces) {
        // The space between x and y shows that trimming stops at the first other character from
        // either end.
        const std::string padded = std::string(s) + "x y" + s;
        EXPECT_EQ(trim(padded), "x y") << "white space " << testing::PrintToString(s);
    }
    EXPECT_EQ(trim("\xEF\xBB\xBFx"), "\xEF\xBB\xBFx");
    EXPECT_EQ(trim("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");  // zero-width space is not White_Space
    EXPECT_EQ(trim(" \t\r\n "), "");
    EXPECT_EQ(trim_end("  a \r\n"), "  a");
    EXPECT_EQ(trim("a\x80 "), "a\x80");  // broken bytes are kept, never split
}

}  // namespace

namespace {

TEST(AsciiCase, OnlyAsciiLettersMatchAcrossCase) {
    struct Case {
        std::string_view a, b;
        bool equal;
    };
    // @ and the backquote differ by 0x20, as do [ and {, and the last bytes of É and é. That is
    // the same distance as between A and a, so a comparison that ignored this bit without checking
    // for letters would wrongly match them.
    const Case cases[] = {
        {"Kirrin.EXE", "kirrin.exe", true},
        {"", "", true},
        {"Upgrade", "upgrade", true},
        {"abc", "abd", false},
        {"abc", "abcd", false},
        {"@[", "`{", false},              // the neighbours of A-Z and a-z
        {"\xC3\x89", "\xC3\xA9", false},  // É and é stay apart: bytes beyond ASCII match themselves
        {std::string_view("a\0b", 3), std::string_view("A\0B", 3), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(equal_ignoring_ascii_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
        // The order of the arguments must not matter, also when one text is longer.
        EXPECT_EQ(equal_ignoring_ascii_case(c.b, c.a), c.equal) << c.b << " / " << c.a;
    }
}

TEST(AsciiCase, ContainsFindsAPartAnywhere) {
    struct Case {
        std::string_view text, part;
        bool found;
    };
    // The part must appear whole and unbroken: a text that ends one letter short does not match,
    // nor does one with a space inside. An empty part is found in any text.
    const Case cases[] = {
        {"body { } </STYLE> more", "</style", true},
        {"</Script", "</script", true},
        {"</styl", "</style", false},
        {"< /style", "</style", false},
        {"anything", "", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(contains_ignoring_ascii_case(c.text, c.part), c.found) << c.text << " / " << c.part;
    }
}

}  // namespace
