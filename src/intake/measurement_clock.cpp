/*
 * Maps each device's millisecond counter onto PC local time. compute_t_meas reads the record's
 * ts_ms through read_counter, then reads the PC clock. Under anchor_mutex it looks up the device's
 * anchor and lets advance_clock choose between the shifted time and a re-anchor at now; only a
 * re-anchor writes to the map. The counter is bounded to within kCounterLimit of zero when read,
 * so later differences cannot overflow.
 */
#include "intake/measurement_clock.h"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <unordered_map>

#include "ground/local_time.h"
#include "ground/number_text.h"
#include "ground/text.h"
#include "ground/thread_annotations.h"
#include "intake/text_form.h"

namespace nh3::intake {

using namespace nh3::ground;

namespace {
// The anchor of each device id seen since start, and the mutex that guards it.
ground::Mutex anchor_mutex;
std::unordered_map<std::string, Anchor> anchors GUARDED_BY(anchor_mutex);

// Example: 1234.9 gives 1234 and -0.5 gives 0. NaN, infinities and values at or beyond 2^62 in
// magnitude give no value.
std::optional<long long> whole_ms(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  const double cut = std::trunc(value);
  if (cut <= -static_cast<double>(kCounterLimit) || cut >= static_cast<double>(kCounterLimit)) return std::nullopt;
  return static_cast<long long>(cut);
}

// "[sign]digits[.digits][e[sign]digits]" with surrounding white space, as a decimal number.
std::optional<double> read_decimal_text(std::string_view text) {
  text = trim(text);
  if (text.empty()) return std::nullopt;
  std::size_t i = 0;
  if (text[i] == '+' || text[i] == '-') ++i;
  const std::size_t int_start = i;
  while (i < text.size() && is_digit(text[i])) ++i;
  std::size_t digits = i - int_start;
  if (i < text.size() && text[i] == '.') {
    const std::size_t frac_start = ++i;
    while (i < text.size() && is_digit(text[i])) ++i;
    digits += i - frac_start;
  }
  // At least one digit is needed before or after the point: ".5" and "5." pass, while "." and "-"
  // do not.
  if (digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t exp_start = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    // An exponent marker must be followed by digits, so "1e" and "1e+" are rejected.
    if (i == exp_start) return std::nullopt;
  }
  // Any trailing text, such as "12ms", rejects the whole value.
  if (i != text.size()) return std::nullopt;
  if (text.front() == '+') text.remove_prefix(1);  // from_chars takes no plus sign
  return number_text_to_double(text);
}
}  // namespace

std::optional<long long> read_counter(const JsonValue* ts) {
  if (ts == nullptr) return std::nullopt;
  switch (ts->kind) {
    case JsonValue::Kind::boolean: return ts->boolean ? 1 : 0;
    case JsonValue::Kind::number:
      // Integer text is read exactly with from_chars, which a double could not do above 2^53. Text
      // out of range fails either through ec or through the limit check.
      if (is_integer_number_text(ts->text)) {
        long long value = 0;
        const auto [end, ec] = std::from_chars(ts->text.data(), ts->text.data() + ts->text.size(), value);
        if (ec != std::errc{} || value <= -kCounterLimit || value >= kCounterLimit) return std::nullopt;
        return value;
      }
      // Numbers with a fraction or exponent go through double and are cut toward zero.
      return whole_ms(number_text_to_double(ts->text));
    case JsonValue::Kind::string: {
      const auto value = read_decimal_text(ts->text);
      if (!value) return std::nullopt;
      return whole_ms(*value);
    }
    default: return std::nullopt;
  }
}

ClockResult advance_clock(const std::optional<Anchor>& anchor, long long counter, LocalTime now) {
  using std::chrono::milliseconds;
  using std::chrono::minutes;
  // A counter up to 2000 ms below ts0 still maps from the anchor; anything lower counts as a
  // reboot. Example: with ts0 10000, counter 7999 re-anchors, while counter 8000 gives t0 minus 2
  // s.
  if (!anchor || counter < anchor->ts0 - 2000) return {now, true};
  const long long diff = counter - anchor->ts0;  // both within +-2^62: no overflow
  // Ten thousand years of milliseconds is far beyond any representable shift.
  constexpr long long kMaxShiftMs = 10'000LL * 366 * 24 * 3600 * 1000;
  // Negative differences down to -2000 pass this check; only very large positive ones throw.
  if (diff > kMaxShiftMs) throw std::range_error("measurement time out of range");
  const LocalTime t = anchor->t0 + milliseconds(diff);
  if (!is_representable(t)) throw std::range_error("measurement time out of range");
  // A time more than 10 minutes ahead re-anchors instead of throwing. Example: t0 at 12:00 and a
  // diff of 3,600,000 ms give 13:00; with now at 12:30, the record gets 12:30 and a new anchor.
  if (t > now + minutes(10)) return {now, true};
  return {t, false};
}

LocalTime compute_t_meas(const std::string& device_id, const JsonValue* ts_ms) {
  const auto counter = read_counter(ts_ms);
  const LocalTime now = local_now();
  // An unreadable counter returns now without taking the lock or touching any anchor.
  if (!counter) return now;
  ground::MutexLock lock(anchor_mutex);
  const auto it = anchors.find(device_id);
  // The lock stays held from lookup to update, so two records of one device cannot interleave
  // their anchor steps.
  const std::optional<Anchor> anchor = it == anchors.end() ? std::nullopt : std::optional<Anchor>(it->second);
  const ClockResult result = advance_clock(anchor, *counter, now);
  // If advance_clock threw, this line is never reached and the old anchor stays.
  if (result.re_anchor) anchors[device_id] = Anchor{*counter, now};
  return result.t_meas;
}

void clear_anchors_for_tests() {
  ground::MutexLock lock(anchor_mutex);
  anchors.clear();
}

}  // namespace nh3::intake
