#pragma once
// Writing JSON text, compact (no white space at all) or indented (two spaces per
// level, one member or element per line, ": " after a key, `{}` and `[]` for
// empty containers, no line break at the end).
//
// Strings are written as UTF-8 with only the escapes JSON requires: \" and \\,
// and for control characters \n \r \t \b \f or \u00xx (lower-case hex).
// Integers are decimal; floats follow float_text (json_float.h): 30.0, 1e20,
// 1.5e-7; NaN and the infinities are written as null.

#include "common/json_value.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace common::json {

enum class Layout { compact, indented };
// sorted: the members of every object by key, byte by byte.
enum class KeyOrder { as_given, sorted };

// Writes one value piece by piece, so that records can be written in their own
// key order without building a Value. Inside an object, each value follows its key().
class Writer {
public:
    explicit Writer(Layout layout = Layout::compact);

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    void key(std::string_view name);

    void null();
    void boolean(bool value);
    void integer(std::int64_t value);
    void unsigned_integer(std::uint64_t value);
    void floating(double value);
    void string(std::string_view text);
    void value(const Value& value, KeyOrder order = KeyOrder::as_given);

    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }

private:
    void before_value();
    void open(char bracket);
    void close(char bracket);
    void new_line();

    struct Frame {
        std::size_t count = 0;
    };

    Layout layout_;
    std::string out_;
    std::vector<Frame> frames_;
    bool after_key_ = false;
};

std::string write_compact(const Value& value, KeyOrder order = KeyOrder::as_given);
std::string write_indented(const Value& value, KeyOrder order = KeyOrder::as_given);

}  // namespace common::json
