/*
 * Builds a simulated fleet from its settings. make_board derives each board's key from the seed
 * and index, then fills every constant and three event schedules from hashes of that key, so a
 * seed always gives the same fleet. record_time_s, release_time_s and connection_epoch then place
 * each record in time and on a connection, the last two by counting schedule events through
 * events_until.
 */
#include "boards/fleet_plan.h"

#include <algorithm>
#include <cmath>

#include "boards/sim_random.h"

namespace nh3::boards {

double event_time(const PeriodicEvents& events, long long n) {
  // The hash keyed by n gives each event its own fixed offset: (u - 0.5) * 0.2 keeps it within a
  // tenth of a period for u in [0, 1].
  const double jitter = (unit(hash_of(events.key, kSaltBoard, static_cast<std::uint64_t>(n))) - 0.5) * 0.2;
  return events.period_s * (static_cast<double>(n - 1) + events.phase + jitter);
}

long long events_until(const PeriodicEvents& events, double t) {
  if (events.period_s <= 0) return 0;
  // The n-th event lies within a tenth of a period of its nominal time, so the estimate is off by
  // at most one either way.
  long long n = std::max(0LL, static_cast<long long>(std::floor(t / events.period_s + 1.0 - events.phase)));
  while (n >= 1 && event_time(events, n) > t) --n;
  while (event_time(events, n + 1) <= t) ++n;
  return n;
}

std::string device_id_for(const FieldSettings& field, int index) {
  std::string number = std::to_string(index + 1);
  // Pads to at least three digits: index 4 gives "005", index 1234 gives "1235" unchanged.
  if (number.size() < 3) number.insert(0, 3 - number.size(), '0');
  const std::string plain = field.id_prefix + number;
  if (!field.odd_ids) return plain;
  switch (index % 4) {
    case 1: return "lab/" + plain;
    // Dots only, one more every four boards: index 2 gives "..", index 6 gives "...".
    case 2: return std::string(static_cast<std::size_t>(2 + index / 4), '.');
    case 3: return "\xc3\x89table-" + plain;  // "Étable-"
    default: return plain;
  }
}

namespace {
PeriodicEvents events_of(std::uint64_t key, Salt salt, double period_s) {
  PeriodicEvents e;
  e.period_s = period_s > 0 ? period_s : 0;
  e.key = hash_of(key, salt);
  e.phase = 0.5 + 0.5 * unit(hash_of(key, salt, 1));
  return e;
}
}  // namespace

Board make_board(const FieldSettings& field, int index) {
  Board b;
  b.index = index;
  b.device_id = device_id_for(field, index);
  b.key = hash_of(field.seed, kSaltBoard, static_cast<std::uint64_t>(index));
  std::uint64_t n = 0;
  // Each draw takes the next counter value, so the order of the lines below fixes every constant;
  // inserting or moving a draw changes all later values for the same seed.
  const auto draw = [&](double lo, double hi) { return lo + (hi - lo) * unit(hash_of(b.key, kSaltParam, n++)); };

  b.drift = draw(-1, 1) * field.drift_ppm * 1e-6;
  b.boot_age_s = draw(30, 6 * 3600);
  b.temp_base_c = draw(14, 26);
  b.temp_swing_c = draw(1, 4);
  b.temp_period_s = draw(1800, 5400);
  b.rh_base_pct = draw(45, 75);
  b.p_base_hpa = draw(995, 1025);
  b.nh3_base_ppb = draw(300, 3000);
  b.r0_ohm = draw(80e3, 250e3);
  b.hum_c0 = draw(0.10, 0.20);
  b.hum_c1 = -b.hum_c0 / 50 + draw(-0.0005, 0.0005);  // factor near 1 at 50 % RH
  b.aging_per_s = draw(0.5e-6, 3e-6);
  b.kal_a0_start = draw(0, 0.05);
  b.kal_a1_start = draw(-0.001, 0);
  b.soc_start_pct = draw(55, 100);
  b.soc_drain_pct_per_h = draw(0.8, 2.5);
  for (double& p : b.phase) p = draw(0, 6.283185307179586);
  b.first_record_s = field.rate > 0 ? draw(0, 1 / field.rate) : 0;

  b.reboots = events_of(b.key, kSaltReboot, field.reboot_every_s);
  b.reconnects = events_of(b.key, kSaltReconnect, field.reconnect_every_s);
  b.holds = events_of(b.key, kSaltHold, field.burst_every_s);
  // With no holds the period is 0, so the clamp makes hold_s 0 and release_time_s returns t
  // unchanged.
  b.hold_s = std::clamp(field.burst_hold_s, 0.0, 0.7 * b.holds.period_s);
  return b;
}

double record_time_s(const Board& board, double rate, long long k) {
  return rate > 0 ? board.first_record_s + static_cast<double>(k) / rate : static_cast<double>(k) * 0.001;
}

double release_time_s(const Board& board, double t) {
  if (board.hold_s <= 0) return t;
  const long long n = events_until(board.holds, t);
  if (n == 0) return t;
  const double end = event_time(board.holds, n) + board.hold_s;
  // Only the latest hold counts: with a hold event at 100 s and hold_s 3, t = 101.5 leaves at 103,
  // while t = 104 leaves at once.
  return t < end ? end : t;
}

ConnectionEpoch connection_epoch(const Board& board, double t) {
  return {events_until(board.reboots, t), events_until(board.reconnects, t)};
}

}  // namespace nh3::boards
