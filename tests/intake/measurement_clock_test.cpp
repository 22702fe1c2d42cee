/*
 * Checks how a board's millisecond counter becomes a measurement time. An anchor pairs a counter
 * value with the local time it was seen, and later counters are placed relative to it. A counter
 * too far back or ahead starts a new anchor at the present time. Also covers reading counters from
 * JSON values and rejecting unrepresentable times. It also covers the per-device anchors kept by
 * compute_t_meas, which that test clears before and after use.
 */
#include <gtest/gtest.h>

#include "ground/local_time.h"
#include "ground/json.h"
#include "intake/measurement_clock.h"

namespace nh3 {
namespace {

using namespace nh3::ground;
using namespace nh3::intake;

using namespace std::chrono;

// Builds a local time on one fixed day, so each expected result can be written as a clock reading.
LocalTime at(int h, int m, int s, int ms = 0) {
  return LocalTime{local_days{year{2024} / May / 17}} + hours{h} + minutes{m} + seconds{s} + milliseconds{ms};
}

TEST(MeasurementClock, FollowsTheAnchor) {
  const Anchor anchor{5000, at(12, 0, 0)};
  struct Case {
    long long counter;
    LocalTime now;
    LocalTime expected;
    bool re_anchor;
  };
  // A counter of 7500 is 2500 ms past the anchor's 5000, so the time is 12:00:02.500 whatever the
  // present time. A counter of 3000 is 2000 ms back and still follows the anchor, while 2999 is
  // one more back and re-anchors at the present time.
  const Case cases[] = {
      {7500, at(12, 0, 1), at(12, 0, 2, 500), false},
      {7500, at(13, 0, 0), at(12, 0, 2, 500), false},
      {3000, at(12, 0, 5), at(11, 59, 58), false},   // back by exactly 2000: no restart
      {2999, at(12, 0, 5), at(12, 0, 5), true},      // back by more: the board restarted
      {5000 + 600'000, at(12, 0, 0), at(12, 10, 0), false},  // exactly 10 minutes ahead
      {5000 + 600'001, at(12, 0, 0), at(12, 0, 0), true},    // one millisecond more
  };
  for (const Case& c : cases) {
    const ClockResult r = advance_clock(anchor, c.counter, c.now);
    EXPECT_EQ(format_iso_ms(r.t_meas), format_iso_ms(c.expected)) << c.counter;
    EXPECT_EQ(r.re_anchor, c.re_anchor) << c.counter;
  }
  // With no anchor yet, the first counter anchors at the present time.
  const ClockResult first = advance_clock(std::nullopt, 123, at(9, 0, 0));
  EXPECT_TRUE(first.re_anchor);
  EXPECT_EQ(first.t_meas, at(9, 0, 0));
}

TEST(MeasurementClock, UnrepresentableTimeIsAnError) {
  const Anchor anchor{0, at(12, 0, 0)};
  // Counters this far from the anchor throw range_error instead of giving a time.
  EXPECT_THROW(advance_clock(anchor, kCounterLimit - 1, at(12, 0, 0)), std::range_error);
  EXPECT_THROW(advance_clock(anchor, 300'000'000'000'000LL, at(12, 0, 0)), std::range_error);
}

TEST(MeasurementClock, ReadsCounters) {
  // Counters may be numbers, numeric strings or booleans, and fractions are cut toward zero
  // (-100.9 gives -100). Non-finite or out-of-range values, empty text, null and arrays give no
  // counter.
  const std::pair<const char*, std::optional<long long>> cases[] = {
      {"1500", 1500},       {"\"1500\"", 1500},   {"100.9", 100},         {"-100.9", -100},
      {"true", 1},          {"false", 0},         {"\" 12.5e2 \"", 1250}, {"\"+7\"", 7},
      {"\"abc\"", {}},      {"\"\"", {}},         {"null", {}},           {"[1]", {}},
      {"NaN", {}},          {"Infinity", {}},     {"1e300", {}},          {"99999999999999999999", {}},
      {"\"1e400\"", {}},    {"\".5\"", 0},        {"\"5.\"", 5},          {"\"nan\"", {}},
  };
  for (const auto& [json, expected] : cases) {
    const JsonValue v = parse_json(json);
    EXPECT_EQ(read_counter(&v), expected) << json;
  }
  EXPECT_EQ(read_counter(nullptr), std::nullopt);
}

// An unreadable counter leaves the device without an anchor, so the next readable counter anchors
// normally instead of throwing.
TEST(MeasurementClock, OutOfRangeCounterNeverPoisonsTheAnchor) {
  clear_anchors_for_tests();
  const JsonValue huge = parse_json("1e300");
  const JsonValue normal = parse_json("1000");
  compute_t_meas("dev", &huge);                    // unreadable: no anchor
  EXPECT_NO_THROW(compute_t_meas("dev", &normal));  // anchors normally
  EXPECT_NO_THROW(compute_t_meas("dev", &normal));
  clear_anchors_for_tests();  // no anchor left for other tests
}

TEST(LocalTimeText, CutsToMilliseconds) {
  // The extra 999 microseconds are dropped, not rounded up. Year 1 is written with four digits,
  // and year 10000 cannot be represented.
  EXPECT_EQ(format_iso_ms(at(14, 3, 7, 250) + microseconds(999)), "2024-05-17T14:03:07.250");
  EXPECT_EQ(format_iso_ms(LocalTime{local_days{year{1} / January / 1}}), "0001-01-01T00:00:00.000");
  EXPECT_FALSE(is_representable(LocalTime{local_days{year{10000} / January / 1}}));
}

}  // namespace
}  // namespace nh3
