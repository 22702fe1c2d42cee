// What a simulated fleet is: the field settings chosen on the command line and, drawn from them,
// one Board per simulated board (its device id and the constants of its sensor, environment,
// clock and fault schedule). Everything here is a pure function of the settings and the seed.
#pragma once

#include <cstdint>
#include <string>

namespace nh3::boards {

// Kinds of bad lines, as bits of FieldSettings::bad_kinds.
enum class BadKind : unsigned char { none = 0, not_json = 1, not_object = 2, invalid_utf8 = 4 };
inline constexpr unsigned kBadKindsAll = 7;
// 0, 1, 2 for not_json, not_object, invalid_utf8: where counts by kind are kept.
constexpr int bad_index(BadKind kind) {
  return kind == BadKind::not_json ? 0 : kind == BadKind::not_object ? 1 : 2;
}

// What the field does to a station (all off by default: a clean, punctual fleet).
struct FieldSettings {
  std::uint64_t seed = 1;
  int boards = 3;
  double rate = 1.0;            // records per second and board; 0: as fast as possible
  std::string id_prefix = "SIM-";
  bool odd_ids = false;         // ids with "/", dots only, non-ASCII letters (3 boards in 4)
  double bad_lines = 0;         // chance that a bad line comes before a record
  unsigned bad_kinds = kBadKindsAll;
  double missing_keys = 0;      // chance that a record lacks one to three keys (never deviceId)
  double drift_ppm = 0;         // each board's counter runs fast or slow by up to this
  double reboot_every_s = 0;    // a board reboots (counter back near 0, new connection); 0: never
  double reconnect_every_s = 0; // a board closes its connection and opens a new one; 0: never
  double burst_every_s = 0;     // a board holds its records back, then sends them at once; 0: never
  double burst_hold_s = 3;      // how long records are held (at most 70 % of burst_every_s)
};

// Events that come about every period_s seconds: the n-th (n >= 1) near period_s * (n - 1 + phase),
// moved by up to a tenth of the period. A period of 0 means no event ever.
struct PeriodicEvents {
  double period_s = 0;
  double phase = 0;  // in [0.5, 1): no board has an event right at the start
  std::uint64_t key = 0;
};
double event_time(const PeriodicEvents& events, long long n);
// How many events have happened at or before t.
long long events_until(const PeriodicEvents& events, double t);

struct Board {
  int index = 0;          // 0-based
  std::string device_id;  // as the board sends it (UTF-8)
  std::uint64_t key = 0;  // every draw for this board hashes it

  // Counter: runs (1 + drift) times as fast as the PC clock; boot_age_s of uptime at the start.
  double drift = 0;
  double boot_age_s = 0;
  // When its first record is due, within the first record interval: boards are not in step.
  double first_record_s = 0;

  // Environment and sensor constants.
  double temp_base_c = 0, temp_swing_c = 0, temp_period_s = 1;
  double rh_base_pct = 0, p_base_hpa = 0, nh3_base_ppb = 0;
  double r0_ohm = 0;                  // sensor resistance in clean air
  double hum_c0 = 0, hum_c1 = 0;      // true humidity factor 1 + c0 + c1 * rh
  double aging_per_s = 0;             // relative resistance drift of the ageing sensor
  double kal_a0_start = 0, kal_a1_start = 0;
  double soc_start_pct = 0, soc_drain_pct_per_h = 0;
  double phase[6] = {};

  PeriodicEvents reboots, reconnects, holds;
  double hold_s = 0;
};

Board make_board(const FieldSettings& field, int index);

// The device id of board index: "{prefix}{index+1, 3 digits}", or with odd_ids one of
// "lab/{plain}", "..", "...", ... and "Étable-{plain}" for three boards in four.
std::string device_id_for(const FieldSettings& field, int index);

// Nominal time of record k of a board, seconds after the start of the run: its own offset plus
// k / rate, or one millisecond per record when the rate is unbounded.
double record_time_s(const Board& board, double rate, long long k);

// The moment record k, due at t, actually leaves: t, or the end of the hold window around t.
double release_time_s(const Board& board, double t);

// Which connection a record at t goes on: a new boot or a reconnection starts a new one.
struct ConnectionEpoch {
  long long boot = 0;
  long long reconnect = 0;
  bool operator==(const ConnectionEpoch&) const = default;
};
ConnectionEpoch connection_epoch(const Board& board, double t);

}  // namespace nh3::boards
