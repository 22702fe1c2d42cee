// View filters: what the dashboard shows, records and downloads is a device table cut to the live
// window, smoothed per device and thinned per device, in that order. The filters keep no state,
// take no lock and never change their input: each gives a table of its own, or the input itself
// when it has nothing to do.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "ground/platform.h"
#include "tables/device_table.h"

namespace nh3::tables {

// Rows per device that a thinned table keeps at most.
inline constexpr std::size_t kMaxTracePoints = 3000;

// The rows whose "t_meas" is at or after now minus the window (the window made whole by
// truncation, at least 1 minute; no upper end), and, when a clear threshold is given, whose
// "ts_ms" is strictly above the threshold made whole by truncation. A row without the time or
// the counter is dropped. A table without "t_meas" skips the window, one without "ts_ms" the
// threshold. Rows keep their order.
DeviceTable live_window_filter(const DeviceTable& table, double window_minutes,
                               std::optional<double> clear_after_ts_ms);
// The same at a given time instead of local_now().
DeviceTable live_window_filter_at(const DeviceTable& table, double window_minutes,
                                  std::optional<double> clear_after_ts_ms, ground::LocalTime now);

// Each listed number column that the table has replaced, per device group, by the mean of the
// non-missing values of the last n rows of the group up to each row (missing when all are
// missing). Groups come one after the other in order of first appearance. With no rows or n <= 1
// the table comes back unchanged, not regrouped.
DeviceTable smooth_points(const DeviceTable& table, long long n, const std::vector<std::string>& columns);

// The device groups of the table as tables of their own, in order of first appearance, each
// with its rows in table order: the parts of a lazy table as they are when each part is one
// device, else the rows of each group taken. Smoothing or thinning each of them alone gives the
// groups that the whole table gives, one group at a time. No rows: no groups.
std::vector<DeviceTable> device_group_tables(const DeviceTable& table);

// Each device group cut to at most target rows at thinning_positions; groups one after the
// other. A table without rows or without "t_meas" comes back unchanged.
DeviceTable decimate_per_device(const DeviceTable& table, std::size_t target = kMaxTracePoints);

// Positions kept when n rows are thinned to target: all when n <= target, else
// trunc(k * ((n - 1) / (target - 1))) in double precision for k = 0 .. target - 2, then n - 1.
// A target below 1 counts as 1 (the last row only).
std::vector<std::size_t> thinning_positions(std::size_t n, std::size_t target);

}  // namespace nh3::tables
