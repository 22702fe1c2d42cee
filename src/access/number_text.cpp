#include "access/number_text.h"

#include <charconv>

namespace nh3 {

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

// Sign of the decimal exponent of a plain or exponent-notation text that from_chars found out of
// range: positive for too large, negative for too small.
bool beyond_range_is_large(std::string_view digits) {
  long long exponent = 0;
  const auto e = digits.find_first_of("eE");
  if (e != std::string_view::npos) {
    std::string_view ex = digits.substr(e + 1);
    const bool negative = !ex.empty() && ex.front() == '-';
    if (!ex.empty() && (ex.front() == '-' || ex.front() == '+')) ex.remove_prefix(1);
    for (char c : ex) exponent = std::min<long long>(exponent * 10 + (c - '0'), 1'000'000'000);
    if (negative) exponent = -exponent;
    digits = digits.substr(0, e);
  }
  // Place of the first non-zero digit relative to the decimal point.
  const auto point = digits.find('.');
  const std::string_view whole = digits.substr(0, point);
  const auto first = whole.find_first_not_of('0');
  if (first != std::string_view::npos) return exponent + static_cast<long long>(whole.size() - first) > 0;
  const std::string_view fraction = point == std::string_view::npos ? std::string_view{} : digits.substr(point + 1);
  const auto lead = fraction.find_first_not_of('0');
  return exponent - static_cast<long long>(lead == std::string_view::npos ? 0 : lead) > 0;
}
}  // namespace

double parse_number_text(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return NO_NUMBER;
  const double sign = negative ? -1.0 : 1.0;
  if (equals_ignoring_case(text, "nan")) return NO_NUMBER;
  if (equals_ignoring_case(text, "inf") || equals_ignoring_case(text, "infinity"))
    return sign * std::numeric_limits<double>::infinity();
  // Only digits, one point and an exponent are left to from_chars (it would take "nan(...)", "0x").
  const char c0 = text.front();
  if (!(number_text_detail::digit(c0) || (c0 == '.' && text.size() > 1 && number_text_detail::digit(text[1]))))
    return NO_NUMBER;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (end != text.data() + text.size()) return NO_NUMBER;
  if (ec == std::errc::result_out_of_range)
    return beyond_range_is_large(text) ? sign * std::numeric_limits<double>::infinity() : sign * 0.0;
  if (ec != std::errc{}) return NO_NUMBER;
  return sign * value;
}

}  // namespace nh3
