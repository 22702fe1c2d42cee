// Text forms of local wall-clock times, both ways. The journal writes times as
// "YYYY-MM-DDTHH:MM:SS.mmm": ISO 8601 without zone, the fraction cut (not rounded) to milliseconds.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "ground/platform.h"

namespace nh3::ground {

// True when the time lies in years 1 to 9999, the range that has a four-digit ISO form.
bool is_representable(LocalTime t);

// "2024-05-17T14:03:07.250". The time must be representable.
std::string format_iso_ms(LocalTime t);

// The journal form, exact to the microsecond: "2024-05-17T14:03:07.250", or
// "2024-05-17T14:03:07.250125" when the time has microseconds beyond the millisecond. Reads back
// (parse_local_time) as the same time. write_iso_exact writes it at out (room for
// kIsoExactMax bytes) and gives its end. The time must be representable.
inline constexpr std::size_t kIsoExactMax = 26;
std::string format_iso_exact(LocalTime t);
char* write_iso_exact(LocalTime t, char* out);

// The local calendar day as eight digits, "20240517"; with the time of day, "20240517_140307".
// The time must be representable.
std::string format_day_digits(LocalTime t);
std::string format_day_second_digits(LocalTime t);

// Reads a local time text. Accepted, with surrounding spaces and tabs ignored:
//   YYYY-MM-DD                     (midnight)
//   YYYY-MM-DD?HH:MM
//   YYYY-MM-DD?HH:MM:SS
//   YYYY-MM-DD?HH:MM:SS.f          with 1 to 9 decimals, cut to the microsecond
// where ? is "T" or one space; years 0001 to 9999, real calendar dates, hours 00-23, minutes and
// seconds 00-59. Anything else, a zone or offset included, is no time.
std::optional<LocalTime> parse_local_time(std::string_view text);

// Fast reader of exactly the journal writer's form "YYYY-MM-DDTHH:MM:SS.mmm" at p (23 bytes must
// be readable). The memo keeps the last date read, since consecutive journal rows share it.
// False when the 23 bytes are not that form (the caller then tries parse_local_time).
struct IsoDateMemo {
  char text[10] = {};
  std::chrono::local_days day{};
  bool valid = false;
};
bool parse_journal_time_slow_date(const char* p, IsoDateMemo& memo);

inline bool same_date_text(const char* a, const char* b) {
  std::uint64_t a8, b8;
  std::uint16_t a2, b2;
  std::memcpy(&a8, a, 8);
  std::memcpy(&b8, b, 8);
  std::memcpy(&a2, a + 8, 2);
  std::memcpy(&b2, b + 8, 2);
  return a8 == b8 && a2 == b2;
}

inline bool parse_journal_time(const char* p, LocalTime& out, IsoDateMemo& memo) {
  const auto d = [p](int i) { return static_cast<unsigned>(static_cast<unsigned char>(p[i]) - '0'); };
  if (p[10] != 'T' || p[13] != ':' || p[16] != ':' || p[19] != '.') return false;
  const unsigned h0 = d(11), h1 = d(12), m0 = d(14), m1 = d(15), s0 = d(17), s1 = d(18), f0 = d(20), f1 = d(21),
                 f2 = d(22);
  if (h0 > 9 || h1 > 9 || m0 > 9 || m1 > 9 || s0 > 9 || s1 > 9 || f0 > 9 || f1 > 9 || f2 > 9) return false;
  const unsigned hour = h0 * 10 + h1, minute = m0 * 10 + m1, second = s0 * 10 + s1;
  if (hour > 23 || minute > 59 || second > 59) return false;
  if (!(memo.valid && same_date_text(memo.text, p)) && !parse_journal_time_slow_date(p, memo)) return false;
  const long long micros =
      (static_cast<long long>(hour * 3600 + minute * 60 + second) * 1000 + (f0 * 100 + f1 * 10 + f2)) * 1000;
  out = LocalTime{memo.day} + std::chrono::microseconds{micros};
  return true;
}

}  // namespace nh3::ground
