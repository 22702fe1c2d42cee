/*
 * Formats local times as fixed 23-character ISO text with milliseconds, writing each field as
 * zero-padded digits into a stack buffer.
 */
#include "app/local_time.h"

namespace nh3 {

using namespace std::chrono;

namespace {
constexpr LocalTime kFirst = LocalTime{local_days{year{1} / January / 1}};
constexpr LocalTime kEnd = LocalTime{local_days{year{10000} / January / 1}};

// Writes the last width digits of value from right to left, padded with zeros. Callers pass values
// that fit the width.
char* put_digits(char* out, long long value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return out + width;
}
}  // namespace

bool is_representable(LocalTime t) { return t >= kFirst && t < kEnd; }

std::string format_iso_ms(LocalTime t) {
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const auto in_day = duration_cast<milliseconds>(t - day);  // non-negative: day is the floor
  // Example: 14:03:07.250 is 50,587,250 ms into the day. That gives hours 14, minutes 843 % 60 =
  // 3, seconds 50,587 % 60 = 7 and 250 ms.
  const long long ms = in_day.count();
  char text[23];
  char* p = put_digits(text, static_cast<int>(ymd.year()), 4);
  *p++ = '-';
  p = put_digits(p, static_cast<unsigned>(ymd.month()), 2);
  *p++ = '-';
  p = put_digits(p, static_cast<unsigned>(ymd.day()), 2);
  *p++ = 'T';
  p = put_digits(p, ms / 3'600'000, 2);
  *p++ = ':';
  p = put_digits(p, ms / 60'000 % 60, 2);
  *p++ = ':';
  p = put_digits(p, ms / 1000 % 60, 2);
  *p++ = '.';
  put_digits(p, ms % 1000, 3);
  return std::string(text, sizeof text);
}

}  // namespace nh3
