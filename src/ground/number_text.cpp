/*
 * Converts between number text and doubles. number_text_to_double reads the exact text the JSON
 * reader keeps, NaN and Infinity included; parse_number_text reads looser text. Both use
 * decimal_order to choose infinity or signed zero when from_chars reports a value outside the
 * double range. write_double_shortest tries write_few_decimals first, then rearranges to_chars'
 * shortest scientific output into plain notation for exponents -4 to 15 and exponent notation
 * elsewhere.
 */
#include "ground/number_text.h"

#include <charconv>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace nh3::ground {

namespace {
bool equals_ignoring_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}
}  // namespace

// Integer text has no point, no exponent and no NaN or Infinity letters: "-12" is one, "1e3" and
// "1.0" are not.
bool is_integer_number_text(std::string_view text) {
  return text.find_first_of(".eE") == std::string_view::npos && text.find_first_of("NI") == std::string_view::npos;
}

long long decimal_order(std::string_view text) {
  const auto e = text.find_first_of("eE");
  long long exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view digits = text.substr(e + 1);
    const bool minus = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
    // Capped at 10^9 so a long exponent cannot overflow; beyond that only the sign of the order
    // matters to the callers.
    for (char c : digits) exponent = std::min(exponent * 10 + (c - '0'), 1'000'000'000LL);
    if (minus) exponent = -exponent;
  }
  const std::string_view mantissa = text.substr(0, e);
  const auto point = std::min(mantissa.find('.'), mantissa.size());
  const auto first = mantissa.find_first_of("123456789");
  // A mantissa of only zeros counts as too small, so "0e400" gives zero.
  if (first == std::string_view::npos) return -1;
  // "123.4e2" has point 3 and first digit 0, so position 2 and order 4; "0.005" has point 1 and
  // first 4, so order -3.
  const long long position = first < point ? static_cast<long long>(point - first - 1)
                                           : -static_cast<long long>(first - point);
  return position + exponent;
}

double number_text_to_double(std::string_view text) {
  if (text == "NaN") return std::numeric_limits<double>::quiet_NaN();
  if (text == "Infinity") return std::numeric_limits<double>::infinity();
  if (text == "-Infinity") return -std::numeric_limits<double>::infinity();
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Beyond the double range: infinite when its first significant digit stands at or above
    // the units place, else too small, hence zero (what a correctly rounded reader gives).
    const bool negative = text.front() == '-';
    // "1e400" has order 400 and gives infinity; "-1e-400" has order -400 and gives -0.0.
    return decimal_order(text) >= 0 ? (negative ? -std::numeric_limits<double>::infinity()
                                                : std::numeric_limits<double>::infinity())
                                    : (negative ? -0.0 : 0.0);
  }
  (void)end;
  return value;
}

namespace {
// Journal values mostly have a few decimals: when value is exactly the nearest double to m / 10^d
// for a whole m with |m| < 2^52 (so that no other d-decimal text is that near), the shortest
// text is m's digits with d decimals, found without the general conversion. Gives nullptr when
// the value is not of that kind or lies outside the plain notation's range.
char* write_few_decimals(double value, char* out) {
  static constexpr double kPow10[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
  static constexpr std::uint64_t kWhole[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
  const double magnitude = std::fabs(value);
  // These bounds keep the result inside the plain notation write_double_shortest uses for
  // exponents -4 to 15.
  if (!(magnitude >= 1e-4 && magnitude < 1e15)) return nullptr;
  for (int d = 0; d < 10; ++d) {
    const double scaled = std::nearbyint(magnitude * kPow10[d]);
    if (scaled >= 4503599627370496.0) return nullptr;  // 2^52
    // Each decimal count is tried upward until one rounds back exactly: 0.3 fails at 0 decimals
    // and succeeds at 1 with m = 3.
    if (scaled / kPow10[d] != magnitude) continue;
    const auto m = static_cast<std::uint64_t>(scaled);
    if (value < 0) *out++ = '-';
    out = std::to_chars(out, out + 20, m / kWhole[d]).ptr;
    *out++ = '.';
    if (d == 0) {
      *out++ = '0';
      return out;
    }
    std::uint64_t fraction = m % kWhole[d];
    // Digits go in from the right so leading zeros of the fraction stay: 1.05 has m = 105 and d =
    // 2, whole part 1 and fraction "05".
    for (int k = d - 1; k >= 0; --k, fraction /= 10) out[k] = static_cast<char>('0' + fraction % 10);
    return out + d;
  }
  return nullptr;
}
}  // namespace

char* write_double_shortest(double value, char* out) {
  const auto put = [&out](std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
  };
  if (char* end = write_few_decimals(value, out)) return end;
  if (std::isnan(value)) return put("nan");
  if (std::isinf(value)) return put(value < 0 ? "-inf" : "inf");
  char sci[32];
  const auto result = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
  // sci is "[-]d[.ddd]e±XX": split into sign, digits and decimal exponent.
  const char* p = sci;
  const bool negative = *p == '-';
  if (negative) ++p;
  char digits[24];
  std::size_t n = 0;
  for (; *p != 'e'; ++p)
    if (*p != '.') digits[n++] = *p;
  int exponent = 0;
  // from_chars takes no leading plus, so the plus of a positive exponent is skipped.
  std::from_chars(p + (p[1] == '+' ? 2 : 1), result.ptr, exponent);

  if (negative) *out++ = '-';
  // Zero lands here because write_few_decimals refuses it, and to_chars gives exponent 0: -0.0
  // prints "-0.0".
  if (value == 0 || (exponent >= -4 && exponent < 16)) {
    if (exponent < 0) {
      // Digits "123" with exponent -3 give "0.00123".
      out = put("0.");
      out = std::fill_n(out, -exponent - 1, '0');
      return put({digits, n});
    }
    const auto units = static_cast<std::size_t>(exponent) + 1;
    // Digits "15" with exponent 3 give units 4 and "1500.0".
    if (units >= n) {
      out = put({digits, n});
      out = std::fill_n(out, units - n, '0');
      return put(".0");
    }
    // Digits "12345" with exponent 1 give "12.345".
    out = put({digits, units});
    *out++ = '.';
    return put({digits + units, n - units});
  }
  *out++ = digits[0];
  if (n > 1) {
    *out++ = '.';
    out = put({digits + 1, n - 1});
  }
  out = put(exponent < 0 ? "e-" : "e+");
  const int magnitude = exponent < 0 ? -exponent : exponent;
  // The exponent has at least two digits: 1.5e-7 prints "1.5e-07".
  if (magnitude < 10) *out++ = '0';
  return std::to_chars(out, out + 4, magnitude).ptr;
}

std::string format_double_shortest(double value) {
  char text[kDoubleShortestMax];
  return std::string(text, write_double_shortest(value, text));
}

double parse_number_text(std::string_view text) {
  text = trim(text, kSpaceAndTab);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return kNoNumber;
  const double sign = negative ? -1.0 : 1.0;
  // Any case of "nan" is no number, while "inf" and "infinity" give a signed infinity.
  if (equals_ignoring_case(text, "nan")) return kNoNumber;
  if (equals_ignoring_case(text, "inf") || equals_ignoring_case(text, "infinity"))
    return sign * std::numeric_limits<double>::infinity();
  // Only digits, one point and an exponent are left to from_chars (it would take "nan(...)", "0x").
  const char c0 = text.front();
  // A leading point needs a digit after it: ".5" passes, "." and ".e3" do not.
  if (!(is_digit(c0) || (c0 == '.' && text.size() > 1 && is_digit(text[1]))))
    return kNoNumber;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // The whole text must be consumed: "12abc" is no number.
  if (end != text.data() + text.size()) return kNoNumber;
  if (ec == std::errc::result_out_of_range)
    return decimal_order(text) >= 0 ? sign * std::numeric_limits<double>::infinity() : sign * 0.0;
  if (ec != std::errc{}) return kNoNumber;
  return sign * value;
}

}  // namespace nh3::ground
