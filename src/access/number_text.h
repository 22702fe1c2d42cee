// Numbers as journals write them: plain decimals ("21.5", "-3", ".5", "5."), exponent notation
// ("1e-05", "1.5E+16"), and "nan", "inf", "-inf" (also "+inf", "infinity", any letter case).
// Surrounding spaces and tabs are ignored. Anything else ("True", "12 V", "") is no number.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

namespace nh3 {

inline constexpr double NO_NUMBER = std::numeric_limits<double>::quiet_NaN();

// The value of a number text, or NO_NUMBER. Values beyond the double range become infinite,
// values too small for it zero, both with their sign.
double parse_number_text(std::string_view text);

namespace number_text_detail {
inline constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
inline bool digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }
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
  while (digit(*q)) mantissa = mantissa * 10 + static_cast<unsigned>(*q++ - '0');
  int digits = static_cast<int>(q - first_digit);
  int exponent = 0;
  if (*q == '.') {
    const char* first_fraction = ++q;
    while (digit(*q)) mantissa = mantissa * 10 + static_cast<unsigned>(*q++ - '0');
    exponent = -static_cast<int>(q - first_fraction);
    digits -= exponent;
  }
  if (digits == 0 || digits > 19) return false;
  if (*q == 'e' || *q == 'E') {
    ++q;
    const bool negative_exponent = *q == '-';
    if (*q == '-' || *q == '+') ++q;
    if (!digit(*q)) return false;
    int e = 0;
    const char* first_exponent_digit = q;
    for (; digit(*q); ++q)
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

}  // namespace nh3
