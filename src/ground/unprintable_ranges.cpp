#include "ground/unprintable_ranges.h"

#include <algorithm>
#include <iterator>

namespace nh3::ground {

namespace {
struct Range {
  char32_t first;
  char32_t last;
};
constexpr Range kUnprintable[] = {
#include "ground/unprintable_ranges.inc"
};
}  // namespace

bool is_unprintable_above_ascii(char32_t c) {
  // The first range whose last code point is not below c is the only one that can hold it.
  const auto it = std::lower_bound(std::begin(kUnprintable), std::end(kUnprintable), c,
                                   [](const Range& r, char32_t v) { return r.last < v; });
  return it != std::end(kUnprintable) && it->first <= c;
}

}  // namespace nh3::ground
