// The value texts of the overview tiles: a number in fixed notation with its unit.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nh3::dashboard {

// v with exactly `decimals` decimals, rounded from the exact double to the nearest (an exact tie
// to the even digit), a point as separator, the sign kept when it rounds to zero ("-0.0"); for
// the units "Hz" and "ppb" only, the integer digits grouped by threes with a space, after the
// rounding; then a space and the unit. No value, NaN or an infinity gives "—" alone.
std::string fmt_num(std::optional<double> v, std::string_view unit, int decimals = 1);

}  // namespace nh3::dashboard
