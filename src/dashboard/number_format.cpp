#include "dashboard/number_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace nh3::dashboard {

namespace {

// Integer digits of a fixed-notation text, grouped by threes from the right with spaces.
std::string grouped(std::string_view fixed) {
  const std::size_t sign = fixed.starts_with('-') ? 1 : 0;
  const std::size_t point = std::min(fixed.find('.'), fixed.size());
  const std::size_t digits = point - sign;
  std::string out(fixed.substr(0, sign));
  out.reserve(fixed.size() + digits / 3);
  for (std::size_t i = 0; i < digits; ++i) {
    if (i > 0 && (digits - i) % 3 == 0) out += ' ';
    out += fixed[sign + i];
  }
  out += fixed.substr(point);
  return out;
}

}  // namespace

std::string fmt_num(std::optional<double> v, std::string_view unit, int decimals) {
  if (!v || !std::isfinite(*v)) return "—";
  decimals = std::clamp(decimals, 0, 20);
  // std::to_chars rounds from the exact binary value, ties to even: printf of some C runtimes
  // (Windows') does not, hence no printf here. 309 integer digits at most, a sign, a point.
  char buffer[340];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, *v, std::chars_format::fixed, decimals);
  const std::string_view fixed(buffer, static_cast<std::size_t>(result.ptr - buffer));
  std::string text = unit == "Hz" || unit == "ppb" ? grouped(fixed) : std::string(fixed);
  text += ' ';
  text += unit;
  return text;
}

}  // namespace nh3::dashboard
