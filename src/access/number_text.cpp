/*
 * Turns journal number text into a double: it trims spaces and tabs, takes off one sign, and
 * handles the nan and infinity words itself. Only text that starts with a digit, or with a point
 * and a digit, goes on to std::from_chars, which must consume all of it.
 */
#include "access/number_text.h"

#include <charconv>

#include "intake/text_form.h"

namespace nh3 {

namespace {
// True when text equals lower once ASCII capitals are folded. lower must already be in lower case,
// so "INF" matches "inf".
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
  // A second sign fails here because the first was already removed: "--5" and "+-inf" give
  // NO_NUMBER, and so does a lone ".".
  if (!(number_text_detail::digit(c0) || (c0 == '.' && text.size() > 1 && number_text_detail::digit(text[1]))))
    return NO_NUMBER;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (end != text.data() + text.size()) return NO_NUMBER;
  if (ec == std::errc::result_out_of_range)
    return decimal_order(text) >= 0 ? sign * std::numeric_limits<double>::infinity() : sign * 0.0;
  if (ec != std::errc{}) return NO_NUMBER;
  return sign * value;
}

}  // namespace nh3
