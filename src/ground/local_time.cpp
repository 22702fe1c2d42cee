/*
 * Writes and reads local wall-clock times as text. Formatting splits a time into its day and
 * microseconds since midnight with split_day, then writes fixed-width digit fields into stack
 * buffers. Parsing checks fixed positions with read_digits and read_date;
 * parse_journal_time_slow_date fills the memo that the inline fast reader consults, so a row
 * re-reads its date only when its ten date bytes differ from the last ones.
 */
#include "ground/local_time.h"

#include <utility>

#include "ground/text.h"

namespace nh3::ground {

using namespace std::chrono;

namespace {
constexpr LocalTime kFirst = LocalTime{local_days{year{1} / January / 1}};
// The end is exclusive: the first instant of year 10000 already lies outside the four-digit range.
constexpr LocalTime kEnd = LocalTime{local_days{year{10000} / January / 1}};

// Fills exactly width digits from the right, padding with zeros: 7 at width 2 is "07". No
// terminator is written; the end is returned.
char* put_digits(char* out, long long value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return out + width;
}

// Reads width digits at text[at]; false when any is not a digit or text is too short.
bool read_digits(std::string_view text, std::size_t at, std::size_t width, unsigned& value) {
  if (text.size() < at + width) return false;
  value = 0;
  for (std::size_t i = at; i < at + width; ++i) {
    if (!is_digit(text[i])) return false;
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  return true;
}

std::optional<local_days> read_date(std::string_view text) {
  unsigned y = 0, m = 0, d = 0;
  if (text.size() < 10 || !read_digits(text, 0, 4, y) || text[4] != '-' || !read_digits(text, 5, 2, m) || text[7] != '-' ||
      !read_digits(text, 8, 2, d))
    return std::nullopt;
  const year_month_day ymd{year{static_cast<int>(y)}, month{m}, day{d}};
  // Year 0000 is refused to match is_representable, and ok() refuses dates such as 2023-02-29.
  if (y == 0 || !ymd.ok()) return std::nullopt;
  return local_days{ymd};
}
}  // namespace

bool is_representable(LocalTime t) { return t >= kFirst && t < kEnd; }

namespace {
// "YYYY-MM-DD" with sep between the parts (or none when sep is 0), at out.
char* put_date(char* out, const year_month_day& ymd, char sep) {
  char* p = put_digits(out, static_cast<int>(ymd.year()), 4);
  if (sep) *p++ = sep;
  p = put_digits(p, static_cast<unsigned>(ymd.month()), 2);
  if (sep) *p++ = sep;
  return put_digits(p, static_cast<unsigned>(ymd.day()), 2);
}

// "HH:MM:SS" (sep ':') or "HHMMSS" (sep 0) of a time of day in microseconds, at out.
char* put_clock(char* out, long long us, char sep) {
  const long long s = us / 1'000'000;
  char* p = put_digits(out, s / 3600, 2);
  if (sep) *p++ = sep;
  p = put_digits(p, s / 60 % 60, 2);
  if (sep) *p++ = sep;
  return put_digits(p, s % 60, 2);
}

// The time split into its day and its microseconds since midnight (non-negative).
std::pair<year_month_day, long long> split_day(LocalTime t) {
  // floor, not truncation, keeps the remainder non-negative before the clock's epoch:
  // 1969-12-31T23:00 splits into 1969-12-31 and 23 hours, not 1970-01-01 and minus one hour.
  const auto day = floor<days>(t);
  return {year_month_day{day}, (t - day).count()};
}

// The journal's ISO form to the millisecond, and the microseconds after it when asked and present.
char* write_iso(LocalTime t, char* out, bool with_microseconds) {
  const auto [ymd, us] = split_day(t);
  char* p = put_date(out, ymd, '-');
  *p++ = 'T';
  p = put_clock(p, us, ':');
  *p++ = '.';
  p = put_digits(p, us / 1000 % 1000, 3);
  // A fraction of 250125 microseconds gives ".250" then "125"; 250000 stops at ".250".
  if (with_microseconds && us % 1000 != 0) p = put_digits(p, us % 1000, 3);
  return p;
}
}  // namespace

std::string format_iso_ms(LocalTime t) {
  char text[kIsoExactMax];
  return std::string(text, write_iso(t, text, false));
}

char* write_iso_exact(LocalTime t, char* out) { return write_iso(t, out, true); }

std::string format_iso_exact(LocalTime t) {
  char text[kIsoExactMax];
  return std::string(text, write_iso_exact(t, text));
}

std::string format_day_digits(LocalTime t) {
  char text[8];
  put_date(text, split_day(t).first, 0);
  // No terminator was written, so the string takes all eight bytes by size.
  return std::string(text, sizeof text);
}

std::string format_day_second_digits(LocalTime t) {
  const auto [ymd, us] = split_day(t);
  char text[15];
  char* p = put_date(text, ymd, 0);
  *p++ = '_';
  put_clock(p, us, 0);
  return std::string(text, sizeof text);
}

bool parse_journal_time_slow_date(const char* p, IsoDateMemo& memo) {
  const auto day = read_date(std::string_view(p, 10));
  if (!day) return false;
  // The memo changes only on success and keeps the raw ten bytes, which same_date_text compares
  // with the next row without reading the date again.
  std::memcpy(memo.text, p, 10);
  memo.day = *day;
  memo.valid = true;
  return true;
}

std::optional<LocalTime> parse_local_time(std::string_view text) {
  text = trim(text, kSpaceAndTab);
  const auto day = read_date(text);
  if (!day) return std::nullopt;
  if (text.size() == 10) return LocalTime{*day};
  if (text[10] != 'T' && text[10] != ' ') return std::nullopt;
  unsigned h = 0, m = 0, s = 0;
  // read_digits checks the length for each field, but text[13] needs its own check. Exactly 16
  // bytes is the HH:MM form.
  if (!read_digits(text, 11, 2, h) || text.size() < 14 || text[13] != ':' || !read_digits(text, 14, 2, m))
    return std::nullopt;
  if (h > 23 || m > 59) return std::nullopt;
  long long micros = 0;
  if (text.size() > 16) {
    if (text[16] != ':' || !read_digits(text, 17, 2, s) || s > 59) return std::nullopt;
    if (text.size() > 19) {
      const std::size_t decimals = text.size() - 20;
      // A size of 20 is a point with no digits, so decimals is 0 and refused.
      if (text[19] != '.' || decimals < 1 || decimals > 9) return std::nullopt;
      // The first decimal is worth 100000 microseconds: ".5" adds 500000 and ".1234567" gives
      // 123456, since scale reaches 0 after the sixth digit.
      long long scale = 100000;
      for (std::size_t i = 20; i < text.size(); ++i) {
        if (!is_digit(text[i])) return std::nullopt;
        micros += (text[i] - '0') * scale;  // digits past the sixth add 0: cut to the microsecond
        scale /= 10;
      }
    }
  }
  return LocalTime{*day} + hours{h} + minutes{m} + seconds{s} + microseconds{micros};
}

}  // namespace nh3::ground
