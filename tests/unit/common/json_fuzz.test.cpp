// Random and mutated texts: the reader must never crash or hang, must point its
// errors inside the text, and whatever it accepts must survive both writers.

#include "tests/unit/common/json_fuzz_checks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace json = common::json;
using json_fuzz::Root;

namespace {

// Builds texts in three ways, from random characters, from edits to these valid documents, and
// from very deep nesting, and gives them to the JSON reader. The first two go through one shared
// check, which fails with the text and a description of what went wrong. The third expects an
// exact error instead. The random generators have fixed seeds, so a failure comes back on the next
// run with the same text.
const char* const seeds[] = {
    R"({"root_action": "stand", "actions": {"stand": {"file": "s", "loop": true, "count": 3},
        "走": {"file": "w", "next": null, "fps": 12.5}}, "extra": [1, -2, 3.5e-3, "\u00e9\ud83d\ude00", {"k": [null, false]}]})",
    R"([{"a": "\"\\\/\b\f\n\r\t", "b": [[], {}], "c": 18446744073709551616, "d": -0.0}, true, "桌宠"])",
    R"({"x": {"y": {"z": [1e308, 0.1, 100000000000000000000, -9223372036854775808]}}})",
};

// A failed ASSERT leaves only this function, not the test that called it, so the loops ask
// HasFatalFailure after calling it and stop at the first bad text.
void check(const std::string& text) {
    const std::optional<std::string> wrong = json_fuzz::problem(text);
    ASSERT_FALSE(wrong.has_value()) << text << "\n" << *wrong;
}

// Works on its own copy of the text but advances the caller's generator, so repeated calls with
// one seed document give different results.
std::string mutate(std::string text, std::mt19937& random) {
    // Fragments that are likely to upset a parser when they land in the wrong place: halves of
    // surrogate pairs, cut-off literals and numbers, an exponent too large for a double, a raw
    // control character, a byte-order mark, and whole keys that may repeat one already there.
    static const std::string pieces[] = {"{",
                                         "}",
                                         "[",
                                         "]",
                                         ",",
                                         ":",
                                         "\"",
                                         "\\",
                                         "\\u",
                                         "\\uD800",
                                         "\\uDC00",
                                         "-",
                                         "0",
                                         "1e",
                                         ".",
                                         "e400",
                                         "null",
                                         "tru",
                                         " ",
                                         "\n",
                                         "\t",
                                         "\x01",
                                         "\xE4\xB8\xAD",
                                         "\xEF\xBB\xBF",
                                         "\"loop\":",
                                         "\"file\":\"f\",",
                                         "\"actions\":{}"};
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
        // The position may equal the size, so that a piece can be added at the end; erasing and
        // overwriting skip that case because no character is there.
        const std::size_t at = text.empty() ? 0 : random() % (text.size() + 1);
        switch (random() % 4) {
            case 0:
                if (!text.empty() && at < text.size()) text.erase(at, 1 + random() % 3);
                break;
            case 1: text.insert(at, pieces[random() % std::size(pieces)]); break;
            case 2:
                if (at < text.size()) text[at] = static_cast<char>(random() % 256);
                break;
            // Cuts the text off; the position is never beyond the size, so this can't pad it with
            // zero bytes.
            default: text.resize(at); break;
        }
    }
    return text;
}

TEST(JsonFuzz, RandomBytesNeverBreakTheReader) {
    std::mt19937 random(7);
    static const char alphabet[] = "{}[],:\"\\u0123456789abcdefABCDEF.eE+-ntrufls \n\t\r\x01\x7F\xC3\xA9";
    for (int i = 0; i < 20000; ++i) {
        std::string text(random() % 48, '\0');
        // Even rounds use any byte, mostly invalid UTF-8; odd rounds use JSON's own characters,
        // which get further into the reader.
        const bool any_byte = i % 2 == 0;
        for (char& c : text) {
            // The - 1 leaves out the string's terminating zero.
            c = any_byte ? static_cast<char>(random() % 256) : alphabet[random() % (sizeof alphabet - 1)];
        }
        check(text);
        if (HasFatalFailure()) return;
    }
}

TEST(JsonFuzz, MutatedDocumentsNeverBreakTheReader) {
    std::mt19937 random(11);
    for (const char* seed : seeds) {
        check(seed);
        // An unedited seed must parse, or its mutations would only test texts that were broken
        // from the start.
        ASSERT_TRUE(json::parse(seed).ok()) << seed;
        for (int i = 0; i < 6000; ++i) {
            check(mutate(seed, random));
            if (HasFatalFailure()) return;
        }
    }
}

TEST(JsonFuzz, VeryDeepNestingStopsAtTheLimit) {
    for (const std::string& text : {std::string(100000, '['), std::string(50000, '[') + std::string(50000, ']'), [] {
                                        std::string s;
                                        for (int i = 0; i < 50000; ++i) s += "{\"a\":";
                                        return s;
                                    }()}) {
        const auto value = json::parse(text);
        ASSERT_FALSE(value.ok());
        // Both forms fail at the 129th opening bracket: column 129 for arrays, and 128 * 5 + 1 =
        // 641 for objects, whose levels are five characters each.
        EXPECT_EQ(value.error(),
                  "recursion limit exceeded at line 1 column " + std::to_string(text[0] == '[' ? 129 : 128 * 5 + 1));
        // The same limit must hold when reading into a record; the text in front shifts the
        // column, so only the message is compared.
        const auto record = json::read_document<Root>("{\"root_action\": \"a\", \"extra\": [" + text);
        ASSERT_FALSE(record.ok());
        EXPECT_NE(record.error().find("recursion limit exceeded"), std::string::npos) << record.error();
    }
}

}  // namespace
