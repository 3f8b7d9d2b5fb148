#pragma once
// Float texts of the JSON writer and of the reader's error descriptions. Both
// start from the shortest decimal digits that read back as the same double.

#include <string>

namespace common::json {

// A finite double as JSON. With d1…dn the shortest round-trip digits and p the
// decimal exponent such that |value| = 0.d1…dn × 10^p:
//   n <= p <= 16           digits, then p - n zeros, then ".0"   30.0, 123456.0
//   0 < p < n, p <= 16     digits with the point after digit p   12.34
//   -5 < p <= 0            "0.", then -p zeros, then digits      0.1, 0.00001
//   otherwise, n == 1      d1 "e" (p - 1)                        1e20, 1e-6
//   otherwise              d1 "." d2…dn "e" (p - 1)              1.5e-7
// A negative value (-0.0 included) gets a leading "-"; the exponent has no "+"
// and no leading zeros; zero is "0.0". The writer puts null for NaN and the
// infinities, which never reach this function.
std::string float_text(double finite);

// A finite double in positional notation, never with an exponent, with ".0"
// added when there is no fractional part: 1e20 -> "100000000000000000000.0",
// 0.1 -> "0.1", 1e-7 -> "0.0000001".
std::string float_positional_text(double finite);

}  // namespace common::json
