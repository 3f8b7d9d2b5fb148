/*
 * Pins down the exact JSON text that comes out of parsed or hand-built values, in compact and
 * indented layouts and with keys in source or sorted order. Several tests send text through parse,
 * the write functions and parse again, so they rely on the reader and the writer agreeing. The
 * others build a Value directly or drive a Writer call by call; there the calls must follow
 * document order, with a key before each member's value and an end for each begin.
 */
#include "common/json_writer.h"

#include "common/json_float.h"
#include "common/json_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

using namespace common::json;

namespace {

// The adjacent raw literals join into one string that is already in compact form, so it serves as
// both input and expected output. It has a non-ASCII key, an escaped quote and backslash, a float
// that must stay 3.0, and the largest unsigned and smallest signed 64-bit integers.
const char* const document = R"({"root_action":"stand","actions":{"stand":{"file":"stand","loop":true},)"
                             R"("走路":{"file":"walk\"s\\","loop":false,"next":"stand"}},"events":{},"rules":[],)"
                             R"("n":[1,-2,3.0,0.5,1e20,null,18446744073709551615,-9223372036854775808],"e":{"x":[]}})";

// Two spaces per level; empty objects and arrays stay on one line, and no newline follows the last
// brace.
const char* const document_indented = R"({
  "root_action": "stand",
  "actions": {
    "stand": {
      "file": "stand",
      "loop": true
    },
    "走路": {
      "file": "walk\"s\\",
      "loop": false,
      "next": "stand"
    }
  },
  "events": {},
  "rules": [],
  "n": [
    1,
    -2,
    3.0,
    0.5,
    1e20,
    null,
    18446744073709551615,
    -9223372036854775808
  ],
  "e": {
    "x": []
  }
})";

TEST(JsonWriter, WritesARepresentativeDocumentInBothLayouts) {
    const auto value = parse(document);
    ASSERT_TRUE(value.ok()) << value.error();
    EXPECT_EQ(write_compact(*value), document);
    EXPECT_EQ(write_indented(*value), document_indented);
    // The layouts differ in white space alone, so both must read back as an equal value.
    for (const std::string& text : {write_compact(*value), write_indented(*value)}) {
        const auto again = parse(text);
        ASSERT_TRUE(again.ok()) << again.error();
        EXPECT_EQ(*again, *value);
    }
}

TEST(JsonWriter, DefaultMappingsBecomeSixLines) {
    const auto value = parse(R"({"root_action":"stand","actions":{},"events":{},"rules":[]})");
    ASSERT_TRUE(value.ok());
    EXPECT_EQ(write_indented(*value),
              "{\n  \"root_action\": \"stand\",\n  \"actions\": {},\n  \"events\": {},\n  \"rules\": []\n}");
    // At the root, empty containers and plain numbers look the same as in the compact layout.
    EXPECT_EQ(write_indented(Value{Object{}}), "{}");
    EXPECT_EQ(write_indented(Value{Array{}}), "[]");
    EXPECT_EQ(write_indented(Value{7}), "7");
}

TEST(JsonWriter, EscapesOnlyWhatJsonRequires) {
    // The text is a std::string because one case holds a zero byte: without the length 3 it would
    // end after the a. JSON requires escapes for the quote, the backslash and bytes below 0x20, so
    // the slash, 0x7F and non-ASCII characters must pass through unchanged.
    const struct {
        std::string text;
        const char* written;
    } cases[] = {
        {std::string("a\0b", 3), R"("a\u0000b")"},
        {"\x01\x0b\x1f", R"("\u0001\u000b\u001f")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {"\"\\", R"("\"\\")"},
        {"/\x7F", "\"/\x7F\""},
        {"桌宠 😀 é", "\"桌宠 😀 é\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(write_compact(Value{c.text}), c.written) << c.written;
        EXPECT_EQ(write_indented(Value{c.text}), c.written) << c.written;
    }
    // Starts at the zero byte, so the round trip covers the control characters as well as the
    // printable ones.
    std::string every_ascii;
    for (int c = 0; c < 0x80; ++c) every_ascii += static_cast<char>(c);
    const auto back = parse(write_compact(Value{every_ascii}));
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back->get_if<std::string>(), every_ascii);
}

TEST(JsonWriter, WritesFloatsShortestWithTheirKind) {
    // The cases sit on both sides of the switch in notation: 1e15 is still written out while 1e16
    // gets an exponent, and 0.00001 is written out while 0.000001 becomes 1e-6. Whole values
    // written out keep ".0", so they read back as floats and not as integers. Near 1.2e16
    // neighbouring doubles are 2 apart, so the literal ending in 567 is stored, and written, as
    // the one ending in 568.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {30.0, "30.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {12.34, "12.34"},
        {123456.0, "123456.0"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e16"},
        {12345678901234567.0, "1.2345678901234568e16"},
        {1e20, "1e20"},
        {1.5e300, "1.5e300"},
        {0.0001, "0.0001"},
        {0.00001, "0.00001"},
        {4.35e-5, "0.0000435"},
        {0.000001, "1e-6"},
        {1.5e-7, "1.5e-7"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(float_text(c.value), c.text) << c.text;
        EXPECT_EQ(write_compact(Value{c.value}), c.text) << c.text;
    }
    // JSON has no NaN or infinity, so they become null and still take their place between the
    // commas.
    Writer writer;
    writer.begin_array();
    writer.floating(std::numeric_limits<double>::quiet_NaN());
    writer.floating(std::numeric_limits<double>::infinity());
    writer.floating(-std::numeric_limits<double>::infinity());
    writer.integer(-3);
    writer.unsigned_integer(3);
    writer.end_array();
    EXPECT_EQ(writer.text(), "[null,null,null,-3,3]");
}

TEST(JsonWriter, FloatsReadBackBitForBit) {
    // The fixed seed gives the same bit patterns on each run, so a failure can be repeated.
    std::mt19937_64 random(20240611);
    for (int i = 0; i < 20000; ++i) {
        const std::uint64_t bits = random();
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        // NaN and infinities would be written as null and could not come back as a double.
        if (!std::isfinite(value)) continue;
        const auto back = parse(write_compact(Value{value}));
        ASSERT_TRUE(back.ok()) << back.error();
        const double* read = back->get_if<double>();
        // A null pointer here means the text was read back as another kind, such as an integer.
        ASSERT_NE(read, nullptr) << write_compact(Value{value});
        // Comparing bits instead of values also catches a lost sign on zero, since -0.0 == 0.0 is
        // true.
        std::uint64_t read_bits = 0;
        std::memcpy(&read_bits, read, sizeof read_bits);
        ASSERT_EQ(read_bits, bits) << write_compact(Value{value});
    }
}

// Byte order puts the empty key first, then Z (0x5A) before a (0x61), and é last because its first
// byte is 0xC3. Objects inside arrays are sorted too, while array elements keep their places.
TEST(JsonWriter, SortsKeysByteWiseAtEveryLevelWhenAsked) {
    const auto value = parse(R"({"b":1,"a":{"d":[{"z":1,"y":2}],"c":2},"é":0,"Z":0,"":0})");
    ASSERT_TRUE(value.ok());
    EXPECT_EQ(write_compact(*value, KeyOrder::sorted), R"({"":0,"Z":0,"a":{"c":2,"d":[{"y":2,"z":1}]},"b":1,"é":0})");
    EXPECT_EQ(write_compact(*value), R"({"b":1,"a":{"d":[{"z":1,"y":2}],"c":2},"é":0,"Z":0,"":0})");
    EXPECT_EQ(write_indented(*parse(R"({"b":{},"a":[]})"), KeyOrder::sorted), "{\n  \"a\": [],\n  \"b\": {}\n}");
}

TEST(JsonWriter, WritesRecordsInTheirOwnKeyOrder) {
    Writer writer(Layout::indented);
    writer.begin_object();
    writer.key("root_action");
    writer.string("stand");
    writer.key("actions");
    writer.begin_object();
    writer.end_object();
    writer.key("events");
    writer.begin_object();
    writer.key("e");
    // The sorted order applies inside this value, where count moves ahead of type; keys given
    // through key() stay in call order.
    writer.value(*parse(R"({"type":"t","count":3})"), KeyOrder::sorted);
    writer.end_object();
    writer.key("rules");
    writer.begin_array();
    writer.begin_object();
    writer.key("event");
    writer.string("e");
    writer.key("loop");
    writer.boolean(false);
    writer.end_object();
    writer.null();
    writer.end_array();
    writer.end_object();
    EXPECT_EQ(writer.take(), R"({
  "root_action": "stand",
  "actions": {},
  "events": {
    "e": {
      "count": 3,
      "type": "t"
    }
  },
  "rules": [
    {
      "event": "e",
      "loop": false
    },
    null
  ]
})");

    // A Writer made without a layout writes the compact form.
    Writer compact;
    compact.begin_object();
    compact.key("a");
    compact.begin_array();
    compact.string("x");
    compact.floating(30.0);
    compact.end_array();
    compact.key("b");
    compact.null();
    compact.end_object();
    EXPECT_EQ(compact.text(), R"({"a":["x",30.0],"b":null})");
}

}  // namespace
