/*
 * Checks, for every code point from U+0080 to U+10FFFF, that the committed unprintable table
 * agrees with the category rule computed through utf8proc.
 */
#include <gtest/gtest.h>

#include "ground/unprintable_ranges.h"
#include "unprintable_category.h"

namespace {

TEST(UnprintableRanges, MatchUtf8proc) {
  // On a mismatch, regenerate: build/tests/gen_unprintable_ranges > src/ground/unprintable_ranges.inc
  int mismatches = 0;
  // Stops after five mismatches, so a stale table reports a few code points rather than thousands.
  for (char32_t c = 0x80; c <= 0x10FFFF && mismatches < 5; ++c) {
    if (nh3::ground::is_unprintable_above_ascii(c) != is_unprintable_category(static_cast<utf8proc_int32_t>(c))) {
      ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned long>(c);
      ++mismatches;
    }
  }
}

}  // namespace
