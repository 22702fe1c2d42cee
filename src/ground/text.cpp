/*
 * Trims text and reads whole decimal numbers: parse_whole_number trims, takes at most one sign
 * itself and hands only the digits to from_chars, which must consume all of them.
 */
#include "ground/text.h"

#include <charconv>

namespace nh3::ground {

std::string_view trim(std::string_view text, std::string_view characters) {
  const auto first = text.find_first_not_of(characters);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(characters) - first + 1);
}

std::optional<long long> parse_whole_number(std::string_view text) {
  text = trim(text);
  if (text.empty()) return std::nullopt;
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // One sign at most: from_chars would take a second minus.
  if (text.empty() || !is_digit(text.front())) return std::nullopt;
  long long value = 0;
  // A value beyond 64 bits gives result_out_of_range, and trailing text such as ".5" leaves end
  // short of the text's end; either gives no value.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return negative ? -value : value;
}

}  // namespace nh3::ground
