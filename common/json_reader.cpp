#include "common/json_reader.h"

#include "common/json_float.h"
#include "common/text.h"

#include <charconv>
#include <limits>
#include <optional>
#include <system_error>

namespace common::json {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// UTF-8 continuation bytes have the top bits 10. Leaving them out is what makes columns count
// characters instead of bytes.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The value of a literal's exponent part (from its 'e' or 'E', or empty for none),
// held at a billion when larger: far beyond the double range either way.
std::int64_t exponent_value(std::string_view part) {
    if (part.empty()) return 0;
    std::size_t i = 1;
    bool negative = false;
    // Index 0 is the 'e', and the grammar scan has already made sure that a digit follows the
    // optional sign.
    if (part[i] == '+' || part[i] == '-') negative = part[i++] == '-';
    std::int64_t exponent = 0;
    for (; i < part.size(); ++i) {
        // The test comes before the multiplication, so the result can pass a billion but stays
        // below 10^10, far from overflowing 64 bits.
        if (exponent < 1'000'000'000) exponent = exponent * 10 + (part[i] - '0');
    }
    return negative ? -exponent : exponent;
}

// Whether a float literal that the double range cannot hold is large (overflow)
// rather than tiny (underflow): its first non-zero digit stands left of the point.
bool magnitude_at_least_one(std::string_view literal) {
    std::size_t i = literal.front() == '-' ? 1 : 0;
    std::int64_t position = 0;  // first non-zero digit d: value ≈ 0.d… × 10^position
    bool found = false;
    std::int64_t integer_digits = 0;
    for (; i < literal.size() && is_digit(literal[i]); ++i) {
        ++integer_digits;
        if (!found && literal[i] != '0') {
            found = true;
            // Together with the addition after the loop this gives the count of digits from the
            // first non-zero one to the point: for 123 it is 0 here, then 0 + 3 = 3, as in 0.123 ×
            // 10^3.
            position = -integer_digits + 1;  // made relative below
        }
    }
    if (found) position += integer_digits;
    if (i < literal.size() && literal[i] == '.') {
        std::int64_t fraction_digits = 0;
        for (++i; i < literal.size() && is_digit(literal[i]); ++i) {
            ++fraction_digits;
            if (!found && literal[i] != '0') {
                found = true;
                // Zeros after the point push the position down: in 0.05 the 5 is the second
                // fraction digit, so the position is -1, as in 0.5 × 10^-1.
                position = -(fraction_digits - 1);
            }
        }
    }
    if (!found) return false;
    // 0.001e400 gives -2 + 400 = 398, an overflow; 123e-500 gives 3 - 500 = -497, an underflow.
    return position + exponent_value(literal.substr(i)) > 0;
}

// The value of a literal that has the grammar of a JSON number: an integer where
// 64 bits hold it, otherwise a double; none when it is too large for a double.
std::optional<Number> literal_value(std::string_view literal) {
    const bool negative = literal.front() == '-';
    if (literal.find_first_of(".eE") == std::string_view::npos) {
        std::uint64_t magnitude = 0;
        const auto digits = literal.substr(negative ? 1 : 0);
        const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
        if (parsed.ec == std::errc{}) {
            constexpr auto most_negative = std::uint64_t{1} << 63;
            // "-0" leaves here too, as unsigned 0, which keeps the signed alternative for values
            // below zero.
            if (!negative || magnitude == 0) return magnitude;
            if (magnitude <= most_negative) {
                // 2^63 has no positive counterpart in int64_t, so -9223372036854775808 cannot be
                // made by negating. One further down, -9223372036854775809, falls through and
                // becomes a double.
                return magnitude == most_negative ? std::numeric_limits<std::int64_t>::min()
                                                  : -static_cast<std::int64_t>(magnitude);
            }
        }
        // Beyond 64 bits: read as a float like any other literal.
    }
    double value = 0;
    const auto parsed = std::from_chars(literal.data(), literal.data() + literal.size(), value);
    // from_chars reports overflow and underflow with the same code and leaves value alone, so the
    // literal's text has to tell them apart. An underflow keeps its sign: -1e-400 becomes -0.0.
    if (parsed.ec == std::errc::result_out_of_range) {
        if (magnitude_at_least_one(literal)) return std::nullopt;
        value = negative ? -0.0 : 0.0;
    }
    return value;
}

}  // namespace

std::string describe(const Number& number) {
    if (const auto* u = std::get_if<std::uint64_t>(&number)) return "integer `" + std::to_string(*u) + "`";
    if (const auto* i = std::get_if<std::int64_t>(&number)) return "integer `" + std::to_string(*i) + "`";
    return "floating point `" + float_positional_text(std::get<double>(number)) + "`";
}

std::string describe_string(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "string \"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        unsigned code = c;
        bool control = c < 0x20 || c == 0x7F;
        // U+0080…U+009F, the other control characters, are C2 80…C2 9F in UTF-8.
        if (c == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                control = true;
                code = next;
                ++i;
            }
        }
        switch (c) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '\t': out += "\\t"; continue;
            case '\0': out += "\\0"; continue;
            default: break;
        }
        if (!control) {
            out += static_cast<char>(c);
            continue;
        }
        out += "\\u{";
        if (code >= 0x10) out += hex[code >> 4];
        out += hex[code & 0xF];
        out += '}';
    }
    out += '"';
    return out;
}

// Only a view is kept, so the text must outlive the reader.
Reader::Reader(std::string_view text) : text_(text) {}

Err Reader::fail_at(std::size_t end, std::string_view description) {
    if (error_) return Err{*error_};
    std::size_t line_start = 0;
    std::size_t line = 1;
    for (std::size_t i = 0; i < end; ++i) {
        if (text_[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    std::size_t column = 0;
    for (std::size_t i = line_start; i < end; ++i) {
        if (!is_continuation(text_[i])) ++column;
    }
    error_ = std::string(description) + " at line " + std::to_string(line) + " column " + std::to_string(column);
    return Err{*error_};
}

// The refused character is still at pos_, so one is added to count it; at the end of the text
// there is nothing to add. For a multi-byte character the lead byte alone makes it count once.
Err Reader::fail_peek(std::string_view description) {
    return fail_at(pos_ < text_.size() ? pos_ + 1 : text_.size(), description);
}

// For errors found after pos_ has moved past the offending character, or after a complete value.
// Mixing this up with fail_peek shifts the column by one.
Err Reader::fail_consumed(std::string_view description) { return fail_at(pos_, description); }

// Going through fail_at stores the error, so a caller's own complaint about a value also ends the
// reading.
Err Reader::error_here(std::string_view description) { return fail_consumed(description); }

void Reader::skip_white_space() {
    while (pos_ < text_.size()) {
        const char c = text_[pos_];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
        ++pos_;
    }
}

// Safe to repeat: the colon is taken once and its flag cleared, and the value's first character
// stays in place. A '-' is reported as a number before it is known whether a digit follows;
// scan_number finds that out.
Result<Kind> Reader::peek() {
    if (error_) return Err{*error_};
    if (colon_pending_) {
        skip_white_space();
        if (pos_ == text_.size()) return fail_peek("EOF while parsing an object");
        if (text_[pos_] != ':') return fail_peek("expected `:`");
        ++pos_;
        colon_pending_ = false;
    }
    skip_white_space();
    if (pos_ == text_.size()) return fail_peek("EOF while parsing a value");
    switch (text_[pos_]) {
        case 'n': return Kind::null;
        case 't':
        case 'f': return Kind::boolean;
        case '"': return Kind::string;
        case '[': return Kind::array;
        case '{': return Kind::object;
        case '-': return Kind::number;
        default: return is_digit(text_[pos_]) ? Result<Kind>(Kind::number) : fail_peek("expected value");
    }
}

// What follows the word is not looked at: in "nullx" the null is accepted, and the x is refused by
// whichever call comes next.
Result<void> Reader::scan_word(std::string_view word) {
    ++pos_;  // its first letter, already seen
    for (std::size_t i = 1; i < word.size(); ++i) {
        if (pos_ == text_.size()) return fail_peek("EOF while parsing a value");
        if (text_[pos_++] != word[i]) return fail_consumed("expected ident");
    }
    return {};
}

Result<void> Reader::scan_number(Number* out) {
    const std::size_t start = pos_;
    if (text_[pos_] == '-') ++pos_;
    if (pos_ == text_.size()) return fail_peek("EOF while parsing a value");
    bool nonzero = false;  // any digit before the exponent other than 0
    if (auto mantissa = scan_mantissa(nonzero); !mantissa) return mantissa;
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        // The early range check is for numbers that are wanted and not zero. 0e99999999999 is
        // plain zero, and a skipped number has no value to overflow.
        if (auto exponent = scan_exponent(out != nullptr && nonzero); !exponent) return exponent;
    }
    if (out == nullptr) return {};
    const auto value = literal_value(text_.substr(start, pos_ - start));
    if (!value) return fail_consumed("number out of range");
    *out = *value;
    return {};
}

// The integer part and the fraction.
Result<void> Reader::scan_mantissa(bool& nonzero) {
    const auto scan_digits = [&] {
        for (; pos_ < text_.size() && is_digit(text_[pos_]); ++pos_) nonzero = nonzero || text_[pos_] != '0';
    };
    // A leading zero must stand alone, so 01 is refused at the 1. The caller has made sure that a
    // character is left to look at.
    if (text_[pos_] == '0') {
        ++pos_;
        if (pos_ < text_.size() && is_digit(text_[pos_])) return fail_peek("invalid number");
    } else if (is_digit(text_[pos_])) {
        scan_digits();
    } else {
        // Reached only after a '-', since peek lets nothing but a digit or '-' through. The bad
        // character is consumed so that the column includes it.
        ++pos_;
        return fail_consumed("invalid number");
    }
    if (pos_ < text_.size() && text_[pos_] == '.') {
        ++pos_;
        if (pos_ == text_.size()) return fail_peek("EOF while parsing a value");
        if (!is_digit(text_[pos_])) return fail_peek("invalid number");
        scan_digits();
    }
    return {};
}

// From the 'e' or 'E' on. With check_range, a positive exponent beyond the 32-bit
// range is out of range at the digit that takes it there.
Result<void> Reader::scan_exponent(bool check_range) {
    ++pos_;
    bool negative = false;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) negative = text_[pos_++] == '-';
    if (pos_ == text_.size()) return fail_peek("EOF while parsing a value");
    if (!is_digit(text_[pos_])) {
        ++pos_;
        return fail_consumed("invalid number");
    }
    std::int64_t exponent = 0;
    for (; pos_ < text_.size() && is_digit(text_[pos_]); ++pos_) {
        // Growth stops once the 32-bit limit is passed, so a long run of digits cannot overflow 64
        // bits, while the digits themselves are still consumed.
        if (exponent <= std::numeric_limits<std::int32_t>::max()) exponent = exponent * 10 + (text_[pos_] - '0');
        // 1e2147483648 fails at its last digit, where 214748364 turns into 2147483648. A negative
        // exponent has no such limit, because the value then rounds to zero.
        if (check_range && !negative && exponent > std::numeric_limits<std::int32_t>::max()) {
            ++pos_;
            return fail_consumed("number out of range");
        }
    }
    return {};
}

Result<char32_t> Reader::scan_hex4() {
    char32_t n = 0;
    for (int i = 0; i < 4; ++i) {
        if (pos_ == text_.size()) return fail_peek("EOF while parsing a string");
        const int digit = hex_value(text_[pos_++]);
        if (digit < 0) return fail_consumed("invalid escape");
        n = n * 16 + static_cast<char32_t>(digit);
    }
    return n;
}

// From just after the opening quote to just after the closing one. Without out,
// the string is only checked for its grammar.
Result<void> Reader::scan_string(std::string* out) {
    for (;;) {
        const std::size_t run = pos_;
        while (pos_ < text_.size()) {
            // As a signed char, a byte from 0x80 up would be negative and pass for a control
            // character; the cast keeps UTF-8 text in the run.
            const auto c = static_cast<unsigned char>(text_[pos_]);
            if (c == '"' || c == '\\' || c < 0x20) break;
            ++pos_;
        }
        // Plain text is copied a run at a time, up to the quote, backslash or control character
        // that ended it.
        if (out != nullptr) out->append(text_.substr(run, pos_ - run));
        if (pos_ == text_.size()) return fail_peek("EOF while parsing a string");
        const char c = text_[pos_++];
        if (c == '"') return {};
        if (c != '\\') return fail_consumed("control character (\\u0000-\\u001F) found while parsing a string");
        if (auto escape = scan_escape(out); !escape) return escape;
    }
}

// From just after the backslash.
Result<void> Reader::scan_escape(std::string* out) {
    if (pos_ == text_.size()) return fail_peek("EOF while parsing a string");
    char decoded = 0;
    switch (text_[pos_++]) {
        case '"': decoded = '"'; break;
        case '\\': decoded = '\\'; break;
        case '/': decoded = '/'; break;
        case 'b': decoded = '\b'; break;
        case 'f': decoded = '\f'; break;
        case 'n': decoded = '\n'; break;
        case 'r': decoded = '\r'; break;
        case 't': decoded = '\t'; break;
        case 'u': return scan_unicode_escape(out);
        default: return fail_consumed("invalid escape");
    }
    if (out != nullptr) *out += decoded;
    return {};
}

// From just after the \u: one code point, written as one unit or as a surrogate pair.
Result<void> Reader::scan_unicode_escape(std::string* out) {
    KIRRIN_TRY_ASSIGN(char32_t code, scan_hex4());
    // When only checking, four hex digits are enough. A second half of a surrogate pair is then
    // met by scan_string as an escape of its own.
    if (out == nullptr) return {};
    if (code >= 0xDC00 && code <= 0xDFFF) return fail_consumed("invalid unicode code point");
    if (code >= 0xD800 && code <= 0xDBFF) {
        for (const char expected : {'\\', 'u'}) {
            if (pos_ == text_.size()) return fail_peek("EOF while parsing a string");
            if (text_[pos_++] != expected) return fail_consumed("unexpected end of hex escape");
        }
        KIRRIN_TRY_ASSIGN(const char32_t low, scan_hex4());
        if (low < 0xDC00 || low > 0xDFFF) return fail_consumed("lone leading surrogate in hex escape");
        // Each half carries ten bits above the 0x10000 base: D83D DE00 gives 0x10000 + (0x3D <<
        // 10) + 0x200 = 0x1F600.
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(*out, code);
    return {};
}

Result<bool> Reader::read_bool(std::string_view expected) {
    KIRRIN_TRY_ASSIGN(const Kind kind, peek());
    if (kind != Kind::boolean) return invalid_type(expected);
    // Marks the value as taken. Left set, the next call to next_element, next_key or finish would
    // skip another value.
    value_pending_ = false;
    const bool value = text_[pos_] == 't';
    KIRRIN_TRY(scan_word(value ? "true" : "false"));
    return value;
}

Result<Number> Reader::read_number(std::string_view expected) {
    KIRRIN_TRY_ASSIGN(const Kind kind, peek());
    if (kind != Kind::number) return invalid_type(expected);
    value_pending_ = false;
    Number number;
    KIRRIN_TRY(scan_number(&number));
    return number;
}

Result<std::string> Reader::read_string(std::string_view expected) {
    KIRRIN_TRY_ASSIGN(const Kind kind, peek());
    if (kind != Kind::string) return invalid_type(expected);
    value_pending_ = false;
    ++pos_;
    std::string text;
    KIRRIN_TRY(scan_string(&text));
    return text;
}

// Suits optional values: after false the cursor is still on the value, ready for the matching
// read.
Result<bool> Reader::skip_null() {
    KIRRIN_TRY_ASSIGN(const Kind kind, peek());
    if (kind != Kind::null) return false;
    value_pending_ = false;
    KIRRIN_TRY(scan_word("null"));
    return true;
}

Result<void> Reader::open(bool object) {
    // Checked before the bracket is consumed, so the column points at it. The limit also bounds
    // frames_ for input that is nothing but brackets.
    if (frames_.size() >= max_depth) return fail_peek("recursion limit exceeded");
    ++pos_;
    // The container itself no longer counts as unread; value_pending_ is set again once an element
    // or key is found.
    frames_.push_back({object, true});
    value_pending_ = false;
    return {};
}

Result<void> Reader::begin_array(std::string_view expected) {
    KIRRIN_TRY_ASSIGN(const Kind kind, peek());
    if (kind != Kind::array) return invalid_type(expected);
    return open(false);
}

Result<void> Reader::begin_object(std::string_view expected) {
    KIRRIN_TRY_ASSIGN(const Kind kind, peek());
    if (kind != Kind::object) return invalid_type(expected);
    return open(true);
}

// Past the separator before the next element or member of the innermost array
// or object: false when it closed instead (its bracket consumed).
Result<bool> Reader::advance_to_next(char close, std::string_view eof_text, std::string_view separator_text) {
    // Needs an open array or object, so advancing without a matching begin call is not allowed.
    // The reference dies with pop_back, which is why that branch returns at once.
    Frame& frame = frames_.back();
    skip_white_space();
    if (pos_ == text_.size()) return fail_peek(eof_text);
    // Looking for the bracket before any comma is what admits [] and {}. After a comma the bracket
    // is refused instead, so [1,] is a "trailing comma".
    if (text_[pos_] == close) {
        ++pos_;
        frames_.pop_back();
        return false;
    }
    if (frame.first) {
        frame.first = false;
    } else {
        if (text_[pos_] != ',') return fail_peek(separator_text);
        ++pos_;
        skip_white_space();
        if (pos_ == text_.size()) return fail_peek("EOF while parsing a value");
        if (text_[pos_] == close) return fail_peek("trailing comma");
    }
    return true;
}

Result<bool> Reader::advance_in_array() {
    const Result<bool> more = advance_to_next(']', "EOF while parsing a list", "expected `,` or `]`");
    if (more.ok() && *more) value_pending_ = true;
    return more;
}

Result<bool> Reader::advance_in_object(std::string* key) {
    const Result<bool> more = advance_to_next('}', "EOF while parsing an object", "expected `,` or `}`");
    if (!more.ok() || !*more) return more;
    if (text_[pos_] != '"') return fail_peek("key must be a string");
    ++pos_;
    KIRRIN_TRY(scan_string(key));
    // The colon is left for peek. An error_here right after the key therefore points at the key's
    // closing quote, and a missing colon is reported only when the value is asked for.
    colon_pending_ = true;
    value_pending_ = true;
    return true;
}

Result<bool> Reader::next_element() {
    // advance_to_next does not look at error_ itself, so the stored error has to be returned from
    // here.
    if (error_) return Err{*error_};
    if (value_pending_) {
        KIRRIN_TRY(skip_value());
    }
    return advance_in_array();
}

Result<std::optional<std::string>> Reader::next_key() {
    if (error_) return Err{*error_};
    if (value_pending_) {
        KIRRIN_TRY(skip_value());
    }
    std::string key;
    KIRRIN_TRY_ASSIGN(const bool more, advance_in_object(&key));
    if (!more) return std::optional<std::string>{};
    return std::optional<std::string>{std::move(key)};
}

// Uses frames_ instead of recursion, so nesting costs no call stack. In [1,{"a":2}] from base 0,
// the brackets raise the depth to 1 and 2; after the 2 the inner loop closes both and returns at
// depth 0. A plain value returns straight away, since its depth never left base.
Result<void> Reader::skip_value() {
    const std::size_t base = frames_.size();
    for (;;) {
        KIRRIN_TRY_ASSIGN(const Kind kind, peek());
        value_pending_ = false;
        Result<void> step;
        switch (kind) {
            case Kind::null: step = scan_word("null"); break;
            case Kind::boolean: step = scan_word(text_[pos_] == 't' ? "true" : "false"); break;
            case Kind::number: step = scan_number(nullptr); break;
            case Kind::string:
                ++pos_;
                step = scan_string(nullptr);
                break;
            case Kind::array: step = open(false); break;
            case Kind::object: step = open(true); break;
        }
        if (!step) return step;
        // Close what is complete, up to the next value still to skip.
        for (;;) {
            if (frames_.size() == base) return {};
            KIRRIN_TRY_ASSIGN(const bool more, frames_.back().object ? advance_in_object(nullptr) : advance_in_array());
            if (more) break;
        }
    }
}

Result<std::string_view> Reader::skip_value_text() {
    KIRRIN_TRY(peek());  // past the colon and white space: where the value starts
    const std::size_t start = pos_;
    KIRRIN_TRY(skip_value());
    return text_.substr(start, pos_ - start);
}

Result<void> Reader::finish() {
    if (error_) return Err{*error_};
    // value_pending_ starts out true, so a caller that read nothing still has the top-level value
    // checked here, and empty text is an error.
    if (value_pending_) {
        KIRRIN_TRY(skip_value());
    }
    skip_white_space();
    if (pos_ != text_.size()) return fail_peek("trailing characters");
    return {};
}

Err Reader::invalid_type(std::string_view expected) {
    const auto kind = peek();
    if (!kind) return Err{kind.error()};
    std::string found;
    switch (*kind) {
        case Kind::null:
            if (auto word = scan_word("null"); !word) return Err{word.error()};
            found = "null";
            break;
        case Kind::boolean: {
            const bool value = text_[pos_] == 't';
            if (auto word = scan_word(value ? "true" : "false"); !word) return Err{word.error()};
            found = value ? "boolean `true`" : "boolean `false`";
            break;
        }
        case Kind::number: {
            Number number;
            if (auto scanned = scan_number(&number); !scanned) return Err{scanned.error()};
            found = describe(number);
            break;
        }
        case Kind::string: {
            ++pos_;
            std::string text;
            if (auto scanned = scan_string(&text); !scanned) return Err{scanned.error()};
            found = describe_string(text);
            break;
        }
        // The bracket stays unconsumed for both containers, so the column ends just before it.
        case Kind::array: found = "sequence"; break;
        case Kind::object: found = "map"; break;
    }
    return fail_consumed("invalid type: " + found + ", expected " + std::string(expected));
}

}  // namespace common::json
