/*
 * Writes finite doubles as text in two layouts that share one set of digits. shortest_decimal
 * splits the output of to_chars into sign, digits and decimal point position, and the two public
 * functions only choose where the point, the padding zeros or an exponent go.
 */
#include "common/json_float.h"

#include <charconv>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace common::json {
namespace {

// |value| = 0.digits × 10^point
struct Decimal {
    bool negative = false;
    std::string digits;
    // May lie outside the digits: 12.34 is "1234" with point 2, 0.00001 is "1" with point -4.
    int point = 0;
};

// For 12.34 the text is "1.234e+01", giving digits "1234", exponent 1 and point 2. Zero is
// "0e+00", so it has the single digit "0" and point 1.
Decimal shortest_decimal(double value) {
    // Without a precision, to_chars gives the shortest text that reads back exactly.
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view text(buffer, static_cast<std::size_t>(written.ptr - buffer));

    Decimal d;
    std::size_t i = 0;
    if (text[i] == '-') {
        d.negative = true;
        ++i;
    }
    for (; i < text.size() && text[i] != 'e'; ++i) {
        if (text[i] != '.') d.digits += text[i];
    }
    int exponent = 0;
    std::string_view exponent_text = text.substr(i + 1);
    // from_chars accepts a minus but no plus, so "+01" has to lose its sign first.
    if (!exponent_text.empty() && exponent_text.front() == '+') exponent_text.remove_prefix(1);
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
    d.point = exponent + 1;
    return d;
}

}  // namespace

std::string float_text(double finite) {
    const Decimal d = shortest_decimal(finite);
    const int n = static_cast<int>(d.digits.size());
    const int p = d.point;
    std::string out = d.negative ? "-" : "";
    // 30.0 has n = 1 and p = 2, so one zero is added. 1e15 (p = 16) still lands here, while 1e16
    // (p = 17) gets an exponent.
    if (n <= p && p <= 16) {
        out += d.digits;
        out.append(static_cast<std::size_t>(p - n), '0');
        out += ".0";
    } else if (0 < p && p <= 16) {
        out += std::string_view(d.digits).substr(0, static_cast<std::size_t>(p));
        out += '.';
        out += std::string_view(d.digits).substr(static_cast<std::size_t>(p));
    } else if (-5 < p && p <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-p), '0');
        out += d.digits;
    } else {
        // 1.5e-7 has digits "15" and p = -6, so the exponent is p - 1 = -7.
        out += d.digits[0];
        if (n > 1) {
            out += '.';
            out += std::string_view(d.digits).substr(1);
        }
        out += 'e';
        out += std::to_string(p - 1);
    }
    return out;
}

std::string float_positional_text(double finite) {
    const Decimal d = shortest_decimal(finite);
    const int n = static_cast<int>(d.digits.size());
    const int p = d.point;
    std::string out = d.negative ? "-" : "";
    // Unlike float_text there is no limit on p: 1e-7 (p = -6) gets six zeros before its digit, and
    // the largest doubles run to 309 digits before the point.
    if (p <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-p), '0');
        out += d.digits;
    } else if (p >= n) {
        out += d.digits;
        out.append(static_cast<std::size_t>(p - n), '0');
        out += ".0";
    } else {
        out += std::string_view(d.digits).substr(0, static_cast<std::size_t>(p));
        out += '.';
        out += std::string_view(d.digits).substr(static_cast<std::size_t>(p));
    }
    return out;
}

}  // namespace common::json
