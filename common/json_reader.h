#pragma once
// Strict single-pass pull reader for JSON text (RFC 8259). Callers decode their
// records while reading, so the first problem in text order is the one reported,
// whether it is a syntax error or a value of the wrong type.
//
// Every error is "{description} at line {line} column {column}". Lines count from
// 1 and only a line feed starts one; the column counts the characters (not the
// bytes) of that line up to and including the offending one, or up to the end of
// the input when the text ends early (0 when the last line is empty). A character
// that was looked at and refused counts itself; so does a character already
// consumed (a bad escape letter, a control character); a type error comes right
// after the value's last character, or just before the bracket of an array or
// object found where something else was expected.
//
// Rules worth knowing:
// - White space is only space, tab, line feed and carriage return, so a leading
//   byte-order mark is "expected value".
// - Numbers keep their kind: a literal without fraction or exponent is an
//   integer (unsigned when non-negative, "-0" included; signed when negative;
//   beyond 64 bits it becomes a float); anything else is a float, correctly
//   rounded, with underflow to zero and overflow as "number out of range" after
//   the number (or at the exponent digit that passes 2^31 - 1, when a digit
//   before the exponent is not 0). A number cut off by the end of the text (`-`,
//   `1.`, `1e`) is "EOF while parsing a value"; any other malformed number is
//   "invalid number".
// - In strings, `\uXXXX` with a non-hex digit is "invalid escape" at that digit; a
//   lone trailing surrogate is "invalid unicode code point"; a leading surrogate
//   must be followed at once by `\u` and a trailing surrogate: another character
//   in place of the `\` or the `u` is "unexpected end of hex escape", four hex
//   digits that are no trailing surrogate are "lone leading surrogate in hex
//   escape".
// - Arrays and objects nest at most 128 deep ("recursion limit exceeded" at the
//   bracket that would open the 129th level).
// - skip_value checks only the grammar: it accepts unpaired surrogates and
//   numbers beyond the double range, which are valid JSON text.
//
// After an error the reader is spent: every later call returns the same error.

#include "common/result.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace common::json {

// An integer is unsigned when non-negative and signed only when negative.
using Number = std::variant<std::uint64_t, std::int64_t, double>;

enum class Kind { null, boolean, number, string, array, object };

inline constexpr std::size_t max_depth = 128;

// The words type errors use for a value: integer `3`, floating point `3.0`
// (see float_positional_text), and for a string its text in double quotes with
// \" \\ \n \r \t \0 escaped and other control characters as \u{1f}.
std::string describe(const Number& number);
std::string describe_string(std::string_view text);

class Reader {
public:
    explicit Reader(std::string_view text);

    // What the next value is, without consuming it (only white space, and the
    // colon after an object key). Errors at the end of the text or at a
    // character that cannot start a value.
    Result<Kind> peek();

    // Each read consumes one value of its kind; any other value is a type error
    // "invalid type: {found}, expected {expected}".
    Result<bool> read_bool(std::string_view expected = "a boolean");
    Result<Number> read_number(std::string_view expected);
    Result<std::string> read_string(std::string_view expected = "a string");
    // Consumes a null and says true; says false, consuming nothing, for any other value.
    Result<bool> skip_null();

    // An array is read as begin_array, then next_element until it says false
    // (having consumed the `]`), reading one value after each true.
    Result<void> begin_array(std::string_view expected = "a sequence");
    Result<bool> next_element();
    // An object likewise: next_key gives each key, after which one value must be
    // read; no key means the `}` has been consumed.
    Result<void> begin_object(std::string_view expected = "a map");
    Result<std::optional<std::string>> next_key();

    // Consumes one value of any kind. A value the caller left unread after
    // next_element or next_key is skipped by the next call to either.
    Result<void> skip_value();
    // skip_value, giving the text of the value it consumed.
    Result<std::string_view> skip_value_text();

    // After the top-level value: only white space may follow.
    Result<void> finish();

    // "invalid type: {found}, expected {expected}" for the next value, which is
    // consumed to describe it (unless it is an array or an object).
    Err invalid_type(std::string_view expected);
    // An error for the value or key just consumed, e.g. "invalid value: …" or
    // "missing field `x`" after the `}`.
    Err error_here(std::string_view description);

private:
    Err fail_at(std::size_t end, std::string_view description);
    Err fail_peek(std::string_view description);
    Err fail_consumed(std::string_view description);
    void skip_white_space();
    Result<void> open(bool object);
    Result<bool> advance_to_next(char close, std::string_view eof_text, std::string_view separator_text);
    Result<bool> advance_in_array();
    Result<bool> advance_in_object(std::string* key);
    Result<void> scan_word(std::string_view word);
    Result<void> scan_number(Number* out);
    Result<void> scan_mantissa(bool& nonzero);
    Result<void> scan_exponent(bool check_range);
    Result<void> scan_string(std::string* out);
    Result<void> scan_escape(std::string* out);
    Result<void> scan_unicode_escape(std::string* out);
    Result<char32_t> scan_hex4();

    struct Frame {
        bool object;
        bool first;
    };

    std::string_view text_;
    std::size_t pos_ = 0;
    std::vector<Frame> frames_;
    bool colon_pending_ = false;
    bool value_pending_ = true;
    std::optional<std::string> error_;
};

}  // namespace common::json
