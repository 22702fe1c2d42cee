// Number texts both ways: the reader of numbers as journals write them, the reader of JSON number
// texts, and the shortest text of a double.
//
// Numbers as journals write them: plain decimals ("21.5", "-3", ".5", "5."), exponent notation
// ("1e-05", "1.5E+16"), and "nan", "inf", "-inf" (also "+inf", "infinity", any letter case).
// Surrounding spaces and tabs are ignored. Anything else ("True", "12 V", "") is no number.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "ground/text.h"

namespace nh3::ground {

inline constexpr double kNoNumber = std::numeric_limits<double>::quiet_NaN();

// The value of a number text, or kNoNumber. Values beyond the double range become infinite,
// values too small for it zero, both with their sign.
double parse_number_text(std::string_view text);

// Shortest text that reads back as the same double: plain notation with at least one decimal
// for 0 and magnitudes in [1e-4, 1e16), else exponent notation with sign and two or more digits.
std::string format_double_shortest(double value);
// The same text written at out (room for kDoubleShortestMax bytes); gives its end.
inline constexpr std::size_t kDoubleShortestMax = 32;
char* write_double_shortest(double value, char* out);

// Reads a JSON number's exact text as a double ("NaN", "Infinity", "-Infinity" included;
// values beyond the double range become infinite).
double number_text_to_double(std::string_view text);

// The power of ten of the first significant digit of a decimal number text ("123" -> 2,
// "0.05" -> -2, "5e-7" -> -7; a sign may lead): tells whether a text beyond the double range is
// infinite (>= 0) or rounds to zero (< 0). -1 when the text holds no significant digit.
long long decimal_order(std::string_view text);

// True when a JSON number text has neither fraction nor exponent.
bool is_integer_number_text(std::string_view text);

namespace number_text_detail {
inline constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
}  // namespace number_text_detail

// Fast reader of the common plain forms, for the journal parser's inner loop: reads
// [-]digits[.digits][e[+-]digits] at p and stops at the first other byte, returning where it
// stopped. Gives false (value untouched) when the text is not of that form or needs the exact
// general reader (more than 19 digits, or a value that is not exactly a small integer times
// a power of ten up to 22). The byte at the stop must be readable (a terminator or sentinel).
inline bool parse_plain_number_fast(const char* p, double& value, const char*& stop) {
  using namespace number_text_detail;
  const bool negative = *p == '-';
  const char* q = p + (negative ? 1 : 0);
  std::uint64_t mantissa = 0;
  const char* first_digit = q;
  while (is_digit(*q)) mantissa = mantissa * 10 + static_cast<unsigned>(*q++ - '0');
  int digits = static_cast<int>(q - first_digit);
  int exponent = 0;
  if (*q == '.') {
    const char* first_fraction = ++q;
    while (is_digit(*q)) mantissa = mantissa * 10 + static_cast<unsigned>(*q++ - '0');
    exponent = -static_cast<int>(q - first_fraction);
    digits -= exponent;
  }
  if (digits == 0 || digits > 19) return false;
  if (*q == 'e' || *q == 'E') {
    ++q;
    const bool negative_exponent = *q == '-';
    if (*q == '-' || *q == '+') ++q;
    if (!is_digit(*q)) return false;
    int e = 0;
    const char* first_exponent_digit = q;
    for (; is_digit(*q); ++q)
      if (q - first_exponent_digit < 4) e = e * 10 + (*q - '0');  // more than 3 digits: not ours anyway
    if (q - first_exponent_digit > 3) return false;
    exponent += negative_exponent ? -e : e;
  }
  if (mantissa > (std::uint64_t{1} << 53) || exponent < -22 || exponent > 22) return false;
  // Both the mantissa and the power of ten are exact doubles, so one operation rounds correctly.
  double v = static_cast<double>(mantissa);
  v = exponent < 0 ? v / kPow10[-exponent] : v * kPow10[exponent];
  value = negative ? -v : v;
  stop = q;
  return true;
}

}  // namespace nh3::ground
