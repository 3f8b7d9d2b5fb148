/*
 * Checks how JSON texts are refused and at which position, which value an accepted text becomes,
 * and how values are named in messages. Tables of input and expected result go through parse,
 * which turns a whole text into a Value. Other tests pull one piece at a time from a Reader, which
 * carries its position and its first error from call to call. Messages are compared letter by
 * letter, so a change of wording or of column counting shows up here.
 */
#include "common/json_reader.h"
#include "common/json_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

using namespace common::json;

namespace {

// One text and the exact message it must give, for both parsing and skipping. The input is a
// std::string because some texts are computed, such as nested(129) or 400 nines.
struct SyntaxCase {
    const char* name;
    std::string input;
    std::string error;  // empty: the text is valid
};

// nested(2) gives `[[]]`. In nested(129) the bracket that goes too deep is character 129, hence
// the error at that column.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The deep objects case puts 64 pieces of five characters after 64 brackets: 384 characters and
// 128 open levels. The last `{` would open level 129, hence its error at column 385.
std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// The column is the number of characters read on the line, the offending one included. In `[1 2]`
// the 2 is character 4; when the text ends too early nothing offends, so `[1,` gives 3 and an
// empty text 0. Numbers fail where the failure is known: `1e400` at its end, column 5, but
// `1e99999999999` at column 12, the tenth exponent digit, where the exponent passes 32 bits.
// Values too small for a double are no error.
TEST(JsonSyntax, ReportsTheFirstProblemWithItsPosition) {
    const SyntaxCase cases[] = {
        // Start and end of the text.
        {"byte-order mark", "\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"empty", "", "EOF while parsing a value at line 1 column 0"},
        {"blanks only", " \t\r ", "EOF while parsing a value at line 1 column 4"},
        {"empty last line", "\n", "EOF while parsing a value at line 2 column 0"},
        {"trailing value", "{} x", "trailing characters at line 1 column 4"},
        {"second document", "[1]\n[2]", "trailing characters at line 2 column 1"},
        {"trailing white space is fine", "  {\"a\": [1, 2]} \r\n\t", ""},
        {"non-breaking space is no white space",
         "\xC2\xA0"
         "1",
         "expected value at line 1 column 1"},
        // Every kind of premature end.
        {"open list", "[", "EOF while parsing a list at line 1 column 1"},
        {"list after element", "[1", "EOF while parsing a list at line 1 column 2"},
        {"list after comma", "[1,", "EOF while parsing a value at line 1 column 3"},
        {"open object", "{", "EOF while parsing an object at line 1 column 1"},
        {"object after key", "{\"a\"", "EOF while parsing an object at line 1 column 4"},
        {"object after colon", "{\"a\":", "EOF while parsing a value at line 1 column 5"},
        {"object after value", "{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"object after comma", "{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
        {"open string", "\"abc", "EOF while parsing a string at line 1 column 4"},
        {"string after backslash", "\"\\", "EOF while parsing a string at line 1 column 2"},
        {"short hex escape at end", "\"\\u12", "EOF while parsing a string at line 1 column 5"},
        {"leading surrogate at end", "\"\\uD800", "EOF while parsing a string at line 1 column 7"},
        {"cut word", "tru", "EOF while parsing a value at line 1 column 3"},
        {"lone minus", "-", "EOF while parsing a value at line 1 column 1"},
        {"point at end", "1.", "EOF while parsing a value at line 1 column 2"},
        {"exponent at end", "1e+", "EOF while parsing a value at line 1 column 3"},
        // Separators.
        {"trailing comma in list", "[1, ]", "trailing comma at line 1 column 5"},
        {"trailing comma in object", "{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"leading comma in list", "[,1]", "expected value at line 1 column 2"},
        {"missing comma in list", "[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"missing comma in object", "{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"missing colon", "{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"number as key", "{1:1}", "key must be a string at line 1 column 2"},
        {"leading comma in object", "{,}", "key must be a string at line 1 column 2"},
        {"number key after comma", "{\"a\":1,2:3}", "key must be a string at line 1 column 8"},
        {"mismatched bracket", "[1}", "expected `,` or `]` at line 1 column 3"},
        {"close without open", "]", "expected value at line 1 column 1"},
        // Words and value starts.
        {"broken true", "tx", "expected ident at line 1 column 2"},
        {"broken false in list", "[fals]", "expected ident at line 1 column 6"},
        {"broken null", "nul!", "expected ident at line 1 column 4"},
        {"capitalised word", "True", "expected value at line 1 column 1"},
        {"word run on", "[truex]", "expected `,` or `]` at line 1 column 6"},
        {"plus sign", "+1", "expected value at line 1 column 1"},
        {"leading point", "[.5]", "expected value at line 1 column 2"},
        {"single quotes", "['a']", "expected value at line 1 column 2"},
        // Numbers.
        {"leading zero", "01", "invalid number at line 1 column 2"},
        {"negative leading zero", "[-01]", "invalid number at line 1 column 4"},
        {"minus then bracket", "[-]", "invalid number at line 1 column 3"},
        {"minus then letter", "-a", "invalid number at line 1 column 2"},
        {"point without digits", "[1.]", "invalid number at line 1 column 4"},
        {"point then exponent", "1.e5", "invalid number at line 1 column 3"},
        {"exponent without digits", "[1e]", "invalid number at line 1 column 4"},
        {"exponent sign without digits", "[1e-x]", "invalid number at line 1 column 5"},
        {"float overflow", "1e400", "number out of range at line 1 column 5"},
        {"negative float overflow", "[-1.5e309]", "number out of range at line 1 column 9"},
        {"long integer overflow", "[" + std::string(400, '9') + "]", "number out of range at line 1 column 401"},
        {"exponent beyond 32 bits", "1e99999999999", "number out of range at line 1 column 12"},
        {"zero with a huge exponent", "[0.0e99999999999]", ""},
        {"huge negative exponent", "[5e-99999999999]", ""},
        {"underflow is zero", "[1e-400, -2.4e-324]", ""},
        {"largest double", "1.7976931348623157e308", ""},
        // Strings and escapes.
        {"unknown escape", "\"\\x\"", "invalid escape at line 1 column 3"},
        {"non-hex digit", "\"\\u12G4\"", "invalid escape at line 1 column 6"},
        {"quote among hex digits", "[\"\\u1\"]", "invalid escape at line 1 column 6"},
        {"lone trailing surrogate", "\"\\uDC00\"", "invalid unicode code point at line 1 column 7"},
        {"leading surrogate then quote", "\"\\uD800\"", "unexpected end of hex escape at line 1 column 8"},
        {"leading surrogate then other escape", "\"\\uD800\\n\"", "unexpected end of hex escape at line 1 column 9"},
        {"leading surrogate then letter", "\"\\uD83Dx\"", "unexpected end of hex escape at line 1 column 8"},
        {"two leading surrogates", "\"\\uD800\\uD800\"", "lone leading surrogate in hex escape at line 1 column 13"},
        {"leading surrogate then plain unit", "\"\\uD800\\u0041\"",
         "lone leading surrogate in hex escape at line 1 column 13"},
        {"cut second unit", "\"\\uD800\\u00\"", "invalid escape at line 1 column 12"},
        {"surrogate pair", "\"\\uD83D\\uDE00\"", ""},
        {"tab in string", "\"a\tb\"",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"unit separator in key", "{\"\x1F\":1}",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        // A line feed ends its line, so its own position is the next line's start.
        {"line feed in string", "\"a\nb\"",
         "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        {"delete is allowed", "\"\x7F\"", ""},
        // Columns count characters; only a line feed starts a line.
        {"cjk before error", "{\n  \"名字\": \"桌宠\" \"x\"\n}", "expected `,` or `}` at line 2 column 14"},
        {"emoji before error", "[\"😀😀\", tru]", "expected ident at line 1 column 11"},
        {"carriage return is no line break", "[1,\r2\r,]", "trailing comma at line 1 column 8"},
        {"error on third line", "{\"a\": [\n1,\n2 3]}", "expected `,` or `]` at line 3 column 3"},
        // Nesting.
        {"nesting 128 deep", nested(128), ""},
        {"nesting 129 deep", nested(129), "recursion limit exceeded at line 1 column 129"},
        {"deep objects", std::string(64, '[') + repeated("{\"a\":", 64) + "{",
         "recursion limit exceeded at line 1 column 385"},
    };
    for (const auto& c : cases) {
        const auto value = parse(c.input);
        if (c.error.empty()) {
            EXPECT_TRUE(value.ok()) << c.name << ": " << (value.ok() ? "" : value.error());
        } else {
            // An accepted text turns into `(valid)`, which matches no expected message, so the
            // case fails with a readable difference and a good result is not asked for its error.
            EXPECT_EQ(value.ok() ? std::string("(valid)") : value.error(), c.error) << c.name;
        }
    }
}

// The written form picks the number type, then the range. Without point or exponent a number is
// uint64, or int64 after a minus, though -0 becomes unsigned 0. A point or exponent makes a
// double, and so does an integer beyond 64 bits: 18446744073709551615 is the largest uint64, one
// more is a double. 9007199254740993.0 lies halfway between two doubles and goes to the even one,
// 9007199254740992.0.
TEST(JsonValueReading, KeepsNumbersAsWritten) {
    const struct {
        const char* input;
        Value expected;
    } cases[] = {
        {"3", Value{std::uint64_t{3}}},
        {"3.0", Value{3.0}},
        {"-3", Value{std::int64_t{-3}}},
        {"-0", Value{std::uint64_t{0}}},
        {"-0.0", Value{-0.0}},
        {"1E2", Value{100.0}},
        {"18446744073709551615", Value{std::numeric_limits<std::uint64_t>::max()}},
        {"18446744073709551616", Value{18446744073709551616.0}},
        {"-9223372036854775808", Value{std::numeric_limits<std::int64_t>::min()}},
        {"-9223372036854775809", Value{-9223372036854775809.0}},
        {"0.1", Value{0.1}},
        // Correctly rounded: halfway cases and the smallest subnormal.
        {"9007199254740993", Value{std::uint64_t{9007199254740993}}},
        {"9007199254740993.0", Value{9007199254740992.0}},
        {"4.9e-324", Value{std::numeric_limits<double>::denorm_min()}},
        {"1e-400", Value{0.0}},
    };
    for (const auto& c : cases) {
        const auto value = parse(c.input);
        ASSERT_TRUE(value.ok()) << c.input << ": " << value.error();
        // Compares the stored type before the amount, so a mix-up of number types is reported as
        // such.
        EXPECT_EQ(value->data.index(), c.expected.data.index()) << c.input;
        EXPECT_EQ(*value, c.expected) << c.input;
    }
    // Nothing is converted for the comparison: the integer 3 and the double 3.0 are different
    // values.
    EXPECT_FALSE(Value{std::uint64_t{3}} == Value{3.0});
    // -0.0 and 0.0 compare equal as doubles, so only the sign bit shows that the minus survived.
    EXPECT_TRUE(std::signbit(*parse("-0.0")->get_if<double>()));
    EXPECT_TRUE(std::signbit(*parse("-1e-400")->get_if<double>()));
}

TEST(JsonValueReading, DecodesStringsAndKeepsMemberOrder) {
    const auto value = parse(
        R"({"z": "a\"\\\/\b\f\n\r\t\u00e9\u4e2d\ud83d\ude00", "a": [true, false, null], "m": 1, "z": {}})");
    ASSERT_TRUE(value.ok()) << value.error();
    const auto* object = value->get_if<Object>();
    // The pointer is null if the value is of another kind, so the test has to stop here before
    // using it.
    ASSERT_NE(object, nullptr);
    // The repeated "z" keeps its first place and takes the later value.
    ASSERT_EQ(object->size(), 3u);
    EXPECT_EQ((*object)[0].key, "z");
    // The empty object replaced the long string of the first "z", so the decoded escapes are
    // checked with a second text below.
    EXPECT_EQ((*object)[0].value, Value{Object{}});
    EXPECT_EQ((*object)[1].key, "a");
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((*object)[1].value, (Value{Array{true, false, nullptr}}));
    EXPECT_EQ((*object)[2].key, "m");

    const auto text = parse(R"(["a\"\\\/\b\f\n\r\t\u00e9\u4e2d\ud83d\ude00", "\u0000"])");
    ASSERT_TRUE(text.ok()) << text.error();
    const auto& array = *text->get_if<Array>();
    EXPECT_EQ(*array[0].get_if<std::string>(), "a\"\\/\b\f\n\r\t\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
    // The expected string is built by count, because a literal would end at the NUL and compare as
    // empty.
    EXPECT_EQ(*array[1].get_if<std::string>(), std::string(1, '\0'));
}

// The text holds 1000 members, k0 to k499 twice with the round as value; 500 must remain, in the
// order of the first round.
TEST(JsonValueReading, RepeatedKeysInALargeObjectKeepOneMemberEach) {
    std::string text = "{";
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 500; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(round) + ",";
    }
    // The last comma becomes the closing brace, as a trailing comma would be refused.
    text.back() = '}';
    const auto value = parse(text);
    ASSERT_TRUE(value.ok()) << value.error();
    const auto& object = *value->get_if<Object>();
    ASSERT_EQ(object.size(), 500u);
    EXPECT_EQ(object[0].key, "k0");
    EXPECT_EQ(object[499].key, "k499");
    // The 1 comes from the second round; a 0 would mean that the first value was kept.
    for (const Member& member : object) EXPECT_EQ(member.value, Value{1}) << member.key;
}

// After a failure, later calls answer with the same message and position. The unclosed `{` at the
// end would give another error if finish or skip_value went on reading.
TEST(JsonReader, StaysOnItsFirstError) {
    Reader reader("[1 2] {");
    ASSERT_TRUE(reader.begin_array().ok());
    ASSERT_TRUE(*reader.next_element());
    ASSERT_TRUE(reader.read_number("u64").ok());
    const auto second = reader.next_element();
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), "expected `,` or `]` at line 1 column 4");
    EXPECT_EQ(reader.finish().error(), second.error());
    EXPECT_EQ(reader.skip_value().error(), second.error());
}

// next_key stops in front of the key's value; the caller may read it or ask for the next key
// straight away. An empty optional marks the end of the object.
TEST(JsonReader, SkipsValuesTheCallerLeftUnread) {
    Reader reader(R"({"a": {"deep": [1, {"x": null}]}, "b": "kept"})");
    ASSERT_TRUE(reader.begin_object().ok());
    EXPECT_EQ(*reader.next_key(), std::optional<std::string>("a"));
    // The value of "a" is not read here: next_key skips it.
    EXPECT_EQ(*reader.next_key(), std::optional<std::string>("b"));
    EXPECT_EQ(*reader.read_string(), "kept");
    EXPECT_EQ(*reader.next_key(), std::nullopt);
    EXPECT_TRUE(reader.finish().ok());
}

TEST(JsonReader, SkippingChecksTheGrammarOnly) {
    // Unpaired surrogates and huge numbers are well-formed text; broken grammar is not.
    const SyntaxCase cases[] = {
        {"lone surrogates", R"({"\uDC00": ["\uD800", "\uD800x"]})", ""},
        {"number beyond the double range", "[1e400, -1e99999999999]", ""},
        {"trailing comma", "{\"a\": [1, 2,]}", "trailing comma at line 1 column 13"},
        {"bad escape", "[\"\\q\"]", "invalid escape at line 1 column 4"},
        {"missing colon", "[{\"a\" 1}]", "expected `:` at line 1 column 7"},
        {"deep", nested(129), "recursion limit exceeded at line 1 column 129"},
    };
    for (const auto& c : cases) {
        Reader reader(c.input);
        auto skipped = reader.skip_value();
        // finish runs only after a good skip, so it adds the check for leftover text without
        // hiding the first error.
        if (skipped.ok()) skipped = reader.finish();
        EXPECT_EQ(skipped.ok() ? std::string() : skipped.error(), c.error) << c.name;
    }
}

// This wording appears in type errors, for example before "expected u32". A whole double keeps its
// `.0`, which tells it from an integer.
TEST(JsonDescribe, NamesValuesAsTypeErrorsDo) {
    EXPECT_EQ(describe(Number{std::uint64_t{3}}), "integer `3`");
    EXPECT_EQ(describe(Number{std::int64_t{-1}}), "integer `-1`");
    EXPECT_EQ(describe(Number{3.0}), "floating point `3.0`");
    // Doubles are written out without an exponent: here a 1, twenty zeros and `.0`.
    EXPECT_EQ(describe(Number{1e20}), "floating point `100000000000000000000.0`");
    EXPECT_EQ(describe(Number{0.1}), "floating point `0.1`");
    EXPECT_EQ(describe(Number{-1.5e-7}), "floating point `-0.00000015`");
    EXPECT_EQ(describe(Number{-0.0}), "floating point `-0.0`");
    EXPECT_EQ(describe_string("abc"), "string \"abc\"");
    // Control characters are escaped in hex without leading zeros, but NUL, tab and line ends have
    // short forms. The bytes C2 85 are U+0085, a control character beyond ASCII; `桌` and the
    // single quote stay as they are.
    EXPECT_EQ(describe_string("a\"b\\c\n\r\t" + std::string(1, '\0') +
                              "\x1F\x7F"
                              "\xC2\x85"
                              "桌'"),
              "string \"a\\\"b\\\\c\\n\\r\\t\\0\\u{1f}\\u{7f}\\u{85}桌'\"");
}

}  // namespace
