// The measurement clock: turns a board's millisecond counter into a PC-side local time.
//
// Each device id has one anchor (ts0, t0): the counter and the PC time of the record that
// anchored it. A record's measurement time is t0 shifted by (counter - ts0) ms. The anchor is
// replaced only when the counter falls more than 2 s below ts0 (a reboot) or when the shifted
// time would lie more than 10 minutes after the PC time. The anchors live in memory only, in
// measurement_clock.cpp next to the mutex that guards them.
#pragma once

#include <optional>
#include <string>

#include "ground/platform.h"
#include "ground/json.h"

namespace nh3::intake {

struct Anchor {
  long long ts0 = 0;  // board counter at the anchor, ms
  ground::LocalTime t0{};     // PC local time at the anchor
};

// Counters outside +-kCounterLimit ms count as unreadable, so no anchor can make later
// arithmetic overflow.
inline constexpr long long kCounterLimit = 1LL << 62;

// Reads the counter of a record's "ts_ms" (nullptr when absent): a number, true (1), false (0),
// or a decimal text; cut toward zero. No value when unreadable, not finite or out of range.
std::optional<long long> read_counter(const ground::JsonValue* ts_ms);

struct ClockResult {
  ground::LocalTime t_meas;
  bool re_anchor;  // true: the anchor becomes (counter, now)
};

// One step of the clock for a readable counter, given the device's anchor and the PC time now.
// Throws std::range_error when the measurement time cannot be represented.
ClockResult advance_clock(const std::optional<Anchor>& anchor, long long counter, ground::LocalTime now);

// The measurement time of one record of the device; reads the PC clock once and updates
// anchors under anchor_mutex. Throws std::range_error as advance_clock does (the anchor
// is then left unchanged).
ground::LocalTime compute_t_meas(const std::string& device_id, const ground::JsonValue* ts_ms);

// Forgets every anchor (tests only).
void clear_anchors_for_tests();

}  // namespace nh3::intake
