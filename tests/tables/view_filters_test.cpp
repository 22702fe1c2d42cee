// The live window, smoothing and thinning, on plain tables and on the lazy merged tables that
// load_data_multi gives (which must behave exactly like the merged table built at once).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "support/tables.h"
#include "tables/view_filters.h"

namespace nh3 {
namespace {

using namespace nh3::ground;
using namespace nh3::tables;

using namespace std::chrono;
using test::at;
using test::column_cells;
using test::same_table;

// Stands for a missing number cell: smoothing leaves it out of every mean, and the live window
// drops a row whose ts_ms is NaN.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// A table with deviceId, t_meas (seconds after 10:00:00, negative: missing) and one number column.
DeviceTable table_of(const std::vector<std::string>& devices, const std::vector<double>& seconds,
                     const std::vector<double>& values, const char* column = "v") {
  const LocalTime base = at("2024-05-17T10:00:00");
  std::vector<LocalTime> t;
  // A negative offset gives kNoTime, a row with no measurement time; other offsets are truncated
  // to whole microseconds, so 1.5 s becomes 1500000 µs after the base.
  for (double s : seconds) t.push_back(s < 0 ? kNoTime : base + microseconds(static_cast<long long>(s * 1e6)));
  DeviceTable table;
  table.set("deviceId", TextColumn(devices));
  table.set("t_meas", TimeColumn(t));
  table.set(column, NumberColumn(values));
  return table;
}

// Thinning keeps the first and last rows when the target allows two or more. A target of 1 or 0
// keeps only the last row, a target at or above the row count keeps every row, and zero rows give
// nothing.
TEST(Thinning, PositionsKept) {
  const struct {
    std::size_t n, target;
    std::vector<std::size_t> positions;
  } cases[] = {
      {10, 7, {0, 1, 3, 4, 6, 7, 9}}, {10, 4, {0, 3, 6, 9}}, {10, 10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {3, 5, {0, 1, 2}},              {5, 2, {0, 4}},        {5, 1, {4}},
      {5, 0, {4}},                    {0, 3, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(thinning_positions(c.n, c.target), c.positions) << c.n << " to " << c.target;
  // With one row too many, positions 0 to kMaxTracePoints-2 and kMaxTracePoints are kept, so the
  // single dropped row is kMaxTracePoints-1.
  const auto big = thinning_positions(kMaxTracePoints + 1, kMaxTracePoints);
  ASSERT_EQ(big.size(), kMaxTracePoints);
  EXPECT_EQ(big[kMaxTracePoints - 2], kMaxTracePoints - 2);  // all but the next to last row
  EXPECT_EQ(big.back(), kMaxTracePoints);
}

// Devices B and A alternate and C has one row. Each device is thinned to 3 on its own: B's values
// 0,2,4,6,8 give 0,4,8 and A's 1,3,5,7,9 give 1,5,9. The groups come out whole, B first because it
// appears first.
TEST(Thinning, PerDeviceGroupsInOrderOfFirstAppearance) {
  std::vector<std::string> devices;
  std::vector<double> seconds, values;
  for (int i = 0; i < 10; ++i) {  // B, A, B, A, ... : B first
    devices.push_back(i % 2 ? "A" : "B");
    seconds.push_back(i);
    values.push_back(i);
  }
  devices.push_back("C");
  seconds.push_back(20);
  values.push_back(20);
  const DeviceTable thinned = decimate_per_device(table_of(devices, seconds, values), 3);
  EXPECT_EQ(column_cells(thinned, "v"), (std::vector<std::string>{"0", "4", "8", "1", "5", "9", "20"}));
  // A table already within the target comes back unchanged, and so does one without t_meas, even
  // with a target of 1.
  const DeviceTable whole = table_of({"A", "A", "B"}, {1, 2, 3}, {1, 2, 3});
  EXPECT_TRUE(same_table(decimate_per_device(whole, 3), whole));
  DeviceTable no_time = whole;
  no_time.remove("t_meas");
  EXPECT_TRUE(same_table(decimate_per_device(no_time, 1), no_time));
  // With the default target, exactly kMaxTracePoints rows of one device are all kept.
  DeviceTable exactly(kMaxTracePoints);
  exactly.set("t_meas", TimeColumn::filled(kMaxTracePoints, at("2024-05-17")));
  exactly.set("deviceId", TextColumn::constant("A", kMaxTracePoints));
  EXPECT_EQ(decimate_per_device(exactly).rows(), kMaxTracePoints);
}

// Trailing mean over the device's last n rows with NaN skipped, for n = 3: {10} = 10, {10, NaN} =
// 10, {10, NaN, 40} = 25, {NaN, 40, 70} = 55. An n of 1 or 0 returns the table unchanged.
TEST(Smoothing, TrailingMeansPerDevice) {
  const DeviceTable one = table_of({"A", "A", "A", "A"}, {1, 2, 3, 4}, {10, NaN, 40, 70});
  EXPECT_EQ(column_cells(smooth_points(one, 3, {"v"}), "v"), (std::vector<std::string>{"10", "10", "25", "55"}));
  EXPECT_TRUE(same_table(smooth_points(one, 1, {"v"}), one));
  EXPECT_TRUE(same_table(smooth_points(one, 0, {"v"}), one));

  const DeviceTable merged = table_of({"A", "B", "A", "B"}, {1, 2, 3, 4}, {1, 100, 3, 300});
  // Rows come out grouped by device, A then B, and t_meas moves with its row. The means are A: 1,
  // (1+3)/2 = 2 and B: 100, (100+300)/2 = 200. A requested column that the table lacks is not
  // created.
  const DeviceTable s = smooth_points(merged, 2, {"v", "absent"});
  EXPECT_EQ(column_cells(s, "deviceId"), (std::vector<std::string>{"\"A\"", "\"A\"", "\"B\"", "\"B\""}));
  EXPECT_EQ(column_cells(s, "v"), (std::vector<std::string>{"1", "2", "100", "200"}));
  EXPECT_EQ(column_cells(s, "t_meas"), (std::vector<std::string>{"2024-05-17T10:00:01.000", "2024-05-17T10:00:03.000",
                                                                  "2024-05-17T10:00:02.000", "2024-05-17T10:00:04.000"}));
  EXPECT_FALSE(s.has("absent"));

  const DeviceTable gaps = table_of({"A", "A", "B", "B"}, {1, 2, 3, 4}, {NaN, NaN, 5, NaN});
  // A window holding only NaN gives nan; device B's window {5, NaN} gives 5.
  EXPECT_EQ(column_cells(smooth_points(gaps, 5, {"v"}), "v"), (std::vector<std::string>{"nan", "nan", "5", "5"}));
}

TEST(Smoothing, EachMeanIsAFreshMeanOfItsWindow) {
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int round = 0; round < 200; ++round) {
    // From 1 to 60 rows, smoothed over windows of 2 to 26.
    const std::size_t m = 1 + rng() % 60;
    const long long n = 2 + static_cast<long long>(rng() % 25);
    // Small values after huge ones that have left the window: a running sum that subtracts
    // what leaves would have lost them.
    std::vector<double> v(m);
    for (auto& x : v) {
      const auto kind = rng() % 20;
      // About one value in twenty each is NaN, huge (up to 1e17), or +infinity; the rest are in
      // (-1, 1).
      x = kind == 0 ? NaN : kind == 1 ? 1e17 * u(rng) : kind == 2 ? std::numeric_limits<double>::infinity() : u(rng);
    }
    // One device and one shared time, so the smoothed rows are compared position by position with
    // the input.
    const DeviceTable t = table_of(std::vector<std::string>(m, "A"), std::vector<double>(m, 1.0), v);
    const DeviceTable smoothed = smooth_points(t, n, {"v"});
    const NumberColumn& got = *smoothed.number("v");
    for (std::size_t i = 0; i < m; ++i) {
      double sum = 0, largest = 0;
      int count = 0;
      // The reference window runs from max(0, i+1-n) to i; for i = 1 and n = 3 it starts at 0.
      for (std::size_t j = i + 1 > static_cast<std::size_t>(n) ? i + 1 - n : 0; j <= i; ++j)
        if (!std::isnan(v[j])) sum += v[j], ++count, largest = std::max(largest, std::fabs(v[j]));
      const double want = count ? sum / count : NaN;
      // An infinity in the window makes the mean infinite or NaN, so these are compared exactly
      // rather than with a tolerance.
      if (std::isnan(want) || std::isinf(want))
        EXPECT_TRUE(std::isnan(got[i]) ? std::isnan(want) : got[i] == want) << round << ":" << i;
      else  // rounding of the window's own values only
        EXPECT_NEAR(got[i], want, 1e-14 * largest) << round << ":" << i;
    }
  }
}

TEST(LiveWindow, TimeLimitAndClearThreshold) {
  const LocalTime now = at("2024-05-17T10:10:00");
  // Rows at 10:00:00 + s: window 5 min -> limit 10:05:00.
  const DeviceTable t = table_of({"A", "A", "A", "A", "A", "A"}, {299, 300, 301, 10000, -1, 599}, {1, 2, 3, 4, 5, 6});
  struct Case {
    double minutes;
    std::optional<double> threshold;
    std::vector<std::string> kept;
  };
  DeviceTable with_counter = t;
  // Counter values per row: 5, 0, -3, 7.5, 9, NaN. A threshold keeps only rows whose counter is
  // strictly above it.
  with_counter.set("ts_ms", NumberColumn{5, 0, -3, 7.5, 9, NaN});
  const Case cases[] = {
      {5, std::nullopt, {"2", "3", "4", "6"}},       // at the limit kept, future kept, no time dropped
      {5.9, std::nullopt, {"2", "3", "4", "6"}},     // made whole by truncation
      {0, std::nullopt, {"4", "6"}},                 // at least one minute
      {-3, std::nullopt, {"4", "6"}},
      {1e300, std::nullopt, {"1", "2", "3", "4", "6"}},
      {5, 5.0, {"4"}},                               // equal to the threshold: dropped
      {5, 5.9, {"4"}},
      {5, 0.0, {"4"}},                               // 0 and below dropped; missing counter dropped
      {5, -10.0, {"2", "3", "4"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(column_cells(live_window_filter_at(with_counter, c.minutes, c.threshold, now), "v"), c.kept)
        << c.minutes << " " << c.threshold.value_or(-1);
  // Without a ts_ms column the threshold has no effect and only the time limit applies.
  EXPECT_EQ(column_cells(live_window_filter_at(t, 5, 5.0, now), "v"), (std::vector<std::string>{"2", "3", "4", "6"}));
  DeviceTable no_time = with_counter;
  no_time.remove("t_meas");
  // Without t_meas the time limit is skipped, and threshold 4 keeps the counters 5, 7.5 and 9
  // (rows 1, 4, 5).
  EXPECT_EQ(column_cells(live_window_filter_at(no_time, 5, 4.0, now), "v"), (std::vector<std::string>{"1", "4", "5"}));
  EXPECT_TRUE(same_table(live_window_filter_at(no_time, 5, std::nullopt, now), no_time));
}

// Random parts as load_data_for gives them: one device each, ordered by t_meas (missing last).
std::vector<DeviceTable> random_parts(std::mt19937_64& rng, const LocalTime now) {
  std::vector<DeviceTable> parts;
  // One to four parts of 0 to 39 rows each, so empty parts occur.
  const std::size_t count = 1 + rng() % 4;
  for (std::size_t p = 0; p < count; ++p) {
    const std::size_t n = rng() % 40;
    std::vector<LocalTime> t;
    std::vector<double> ts, a, b;
    for (std::size_t i = 0; i < n; ++i) {
      // About one time in ten is missing; the others fall within 15 minutes before now.
      t.push_back(rng() % 10 == 0 ? kNoTime : now - seconds(static_cast<long long>(rng() % 900)));
      ts.push_back(rng() % 8 == 0 ? NaN : static_cast<double>(rng() % 100));
      a.push_back(rng() % 5 == 0 ? NaN : static_cast<double>(rng() % 1000));
      b.push_back(static_cast<double>(i));
    }
    // Sorted by order_key, which puts missing times last.
    std::sort(t.begin(), t.end(), [](LocalTime x, LocalTime y) { return order_key(x) < order_key(y); });
    DeviceTable part;
    part.set("t_meas", TimeColumn(t));
    // ts_ms is left out of about a quarter of the parts, so the merge must fill it for those rows.
    if (rng() % 4) part.set("ts_ms", NumberColumn(ts));
    // When this picks "b", the next line overwrites it, so column "a" exists in only about half
    // the parts.
    part.set(rng() % 2 ? "a" : "b", NumberColumn(a));
    part.set("b", NumberColumn(b));
    // Part 2 may reuse device D0, spreading one device's rows over two parts.
    part.set("deviceId", TextColumn::constant(p % 3 == 2 && rng() % 2 ? "D0" : "D" + std::to_string(p), n));
    parts.push_back(part);
  }
  return parts;
}

TEST(LazyMergedTables, FiltersGiveWhatTheyGiveOnTheMergeBuiltAtOnce) {
  std::mt19937_64 rng(9);
  const LocalTime now = at("2024-05-17T12:00:00");
  for (int round = 0; round < 300; ++round) {
    const auto parts = random_parts(rng, now);
    // The lazy table is built from the parts and the union of their columns; the eager one is
    // merged at once by t_meas.
    const DeviceTable lazy = DeviceTable::lazy_merge(parts, union_columns(parts));
    const DeviceTable eager = merge_by_t_meas(parts);
    // Window 0 to 19 minutes, a threshold half the time, smoothing n of 0 to 3 (covering the
    // unchanged cases), and a thinning target of 1 to 12.
    const double minutes = static_cast<double>(rng() % 20);
    const std::optional<double> threshold = rng() % 2 ? std::optional<double>(static_cast<double>(rng() % 100)) : std::nullopt;
    const long long n = static_cast<long long>(rng() % 4);
    const std::size_t target = 1 + rng() % 12;
    // "zz" exists in no part.
    const std::vector<std::string> smoothed = {"a", "b", "zz"};

    // The filters are chained as they are used: window, then smoothing, then thinning, with both
    // tables compared after each step.
    const DeviceTable w1 = live_window_filter_at(lazy, minutes, threshold, now);
    const DeviceTable w2 = live_window_filter_at(eager, minutes, threshold, now);
    ASSERT_TRUE(same_table(w1, w2)) << "window, round " << round;
    const DeviceTable s1 = smooth_points(w1, n, smoothed);
    const DeviceTable s2 = smooth_points(w2, n, smoothed);
    ASSERT_TRUE(same_table(s1, s2)) << "smoothing, round " << round;
    ASSERT_TRUE(same_table(decimate_per_device(s1, target), decimate_per_device(s2, target))) << "thinning, round " << round;
    // Smoothing and thinning are also applied straight to the lazy table. The lazy table must
    // still equal the eager one after being read by every filter.
    ASSERT_TRUE(same_table(smooth_points(lazy, n, smoothed), smooth_points(eager, n, smoothed))) << round;
    ASSERT_TRUE(same_table(decimate_per_device(lazy, target), decimate_per_device(eager, target))) << round;
    ASSERT_TRUE(same_table(lazy, eager)) << round;
  }
}

}  // namespace
}  // namespace nh3
