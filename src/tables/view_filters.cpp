#include "tables/view_filters.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>

#include "ground/number_text.h"

namespace nh3::tables {

using namespace nh3::ground;

namespace {

// ---- live window ----

// What the window keeps: measurement times at or after limit, counters above threshold.
struct Cut {
  bool by_time = false;
  std::int64_t limit = 0;
  bool by_counter = false;
  double threshold = 0;
};

// Order key of the window's lower limit: now minus whole minutes, at least 1.
std::int64_t window_limit(double window_minutes, LocalTime now) {
  double minutes = std::trunc(window_minutes);
  if (!(minutes >= 1)) minutes = 1;  // below 1, and not a number
  const double limit = static_cast<double>(now.time_since_epoch().count()) - minutes * 60e6;
  if (limit <= static_cast<double>(INT64_MIN + 1)) return INT64_MIN + 1;  // before every time
  return static_cast<std::int64_t>(limit);
}

// Keys of a "t_meas" column of any type (a text is read as a time; numbers are no times).
std::vector<std::int64_t> time_keys(const NamedColumn& c, std::size_t n) {
  const TimeColumn times = as_times(c, n);
  std::vector<std::int64_t> keys(n);
  for (std::size_t i = 0; i < n; ++i) keys[i] = order_key(times[i]);
  return keys;
}

DeviceTable window_flat(const DeviceTable& table, const Cut& cut) {
  const std::size_t n = table.rows();
  std::vector<std::uint8_t> keep(n, 1);
  if (cut.by_time)
    if (const NamedColumn* c = table.find("t_meas")) {
      const auto keys = time_keys(*c, n);
      for (std::size_t i = 0; i < n; ++i) keep[i] = keys[i] >= cut.limit && keys[i] != INT64_MAX;
    }
  if (cut.by_counter)
    if (const NamedColumn* c = table.find("ts_ms")) {
      const NumberColumn ts = as_numbers(*c, n);
      for (std::size_t i = 0; i < n; ++i) keep[i] = keep[i] && ts[i] > cut.threshold;
    }
  std::vector<std::uint32_t> positions;
  positions.reserve(n);
  for (std::size_t i = 0; i < n; ++i)
    if (keep[i]) positions.push_back(static_cast<std::uint32_t>(i));
  if (positions.size() == n) return table;
  // A table ordered by "t_meas" keeps one run of rows (the window's end of it): a view, no copy.
  if (!positions.empty() && positions.back() - positions.front() + 1 == positions.size())
    return table.slice(positions.front(), positions.size());
  return table.take(positions);
}

bool has_column_info(const std::vector<ColumnInfo>& infos, std::string_view name) {
  return std::any_of(infos.begin(), infos.end(), [&](const ColumnInfo& s) { return s.name == name; });
}

// A lazy table: each part cut on its own. The rows a window keeps from a merge are the merge of
// what it keeps from each part; rows of a part without "t_meas" ("ts_ms") have none in the
// whole table and are dropped when the whole table has the column.
DeviceTable window_parts(const DeviceTable& table, Cut cut) {
  const auto& parts = *table.pending_parts();
  const auto& infos = table.pending_columns();
  cut.by_time = cut.by_time && has_column_info(infos, "t_meas");
  cut.by_counter = cut.by_counter && has_column_info(infos, "ts_ms");
  const bool ordered = table.pending_kind() == PendingKind::merge;
  std::vector<DeviceTable> kept;
  for (const DeviceTable& part : parts) {
    DeviceTable k;
    if ((cut.by_time && !part.time("t_meas") && !part.has("t_meas")) || (cut.by_counter && !part.has("ts_ms"))) {
      k = part.slice(0, 0);
    } else if (ordered && cut.by_time && part.time("t_meas")) {
      // Ordered by "t_meas", missing last: the window is one run of rows.
      const TimeColumn& t = *part.time("t_meas");
      const auto key_less = [](LocalTime a, std::int64_t key) { return order_key(a) < key; };
      const auto lo = static_cast<std::size_t>(std::lower_bound(t.begin(), t.end(), cut.limit, key_less) - t.begin());
      const auto hi = static_cast<std::size_t>(std::lower_bound(t.begin(), t.end(), INT64_MAX, key_less) - t.begin());
      k = part.slice(lo, std::max(lo, hi) - lo);
      if (cut.by_counter) k = window_flat(k, Cut{false, 0, true, cut.threshold});
    } else {
      k = window_flat(part, cut);
    }
    if (k.rows() > 0) kept.push_back(std::move(k));
  }
  return ordered ? DeviceTable::lazy_merge(std::move(kept), infos) : DeviceTable::lazy_stack(std::move(kept), infos);
}

// ---- device groups of lazy tables ----

// When every part of a lazy table is one device of its own (a "deviceId" text equal in all its
// rows, no two parts alike), its device groups are its parts: in the order of their first rows
// (a merge) or in part order (a stack). Empty when that does not hold.
std::vector<std::size_t> part_groups(const DeviceTable& table) {
  const auto& parts = *table.pending_parts();
  std::set<std::string_view> devices;
  for (const DeviceTable& part : parts) {
    if (part.rows() == 0) continue;
    const TextColumn* ids = part.text("deviceId");
    if (!ids) return {};
    const std::string_view id = (*ids)[0];
    if (ids->dictionary->size() != 1)
      for (std::size_t i = 1; i < ids->size(); ++i)
        if ((*ids)[i] != id) return {};
    if (!devices.insert(id).second) return {};
  }
  std::vector<std::size_t> order;
  for (std::size_t k = 0; k < parts.size(); ++k)
    if (parts[k].rows() > 0) order.push_back(k);
  if (table.pending_kind() == PendingKind::merge) {
    const auto first_key = [&](std::size_t k) {
      const TimeColumn* t = parts[k].time("t_meas");
      return t ? order_key((*t)[0]) : INT64_MAX;
    };
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return first_key(a) < first_key(b); });
  }
  return order;
}

// ---- smoothing ----

// Trailing means over n rows of v[0..m), missing values passed over. The rows are cut into
// blocks of n: a window is a prefix of its row's block plus a suffix of the block before, so sums
// are built by adding only (never subtracting a value that left the window), each mean as exact
// as a fresh sum of its window, in two passes and with room for one block.
void trailing_means(const double* v, double* out, std::size_t m, std::size_t n) {
  const std::size_t block = std::min(n, m);
  std::vector<double> suffix(block);  // suffix sums of the previous block
  std::vector<std::uint32_t> suffix_count(block);
  for (std::size_t s = 0; s < m; s += n) {
    const std::size_t e = std::min(s + n, m);
    double sum = 0;
    std::uint32_t count = 0;
    for (std::size_t i = s; i < e; ++i) {
      if (!std::isnan(v[i])) {
        sum = count ? sum + v[i] : v[i];
        ++count;
      }
      double total = sum;
      std::uint32_t total_count = count;
      if (s > 0 && i + 1 < s + n) {  // the window reaches back into the previous block
        const std::size_t k = i + 1 - s;  // its first row is s - n + k
        if (suffix_count[k]) {
          total = total_count ? total + suffix[k] : suffix[k];
          total_count += suffix_count[k];
        }
      }
      out[i] = total_count ? total / total_count : kNoNumber;
    }
    if (e == m) break;
    double back = 0;
    std::uint32_t back_count = 0;
    for (std::size_t i = e; i-- > s;) {
      if (!std::isnan(v[i])) {
        back = back_count ? v[i] + back : v[i];
        ++back_count;
      }
      suffix[i - s] = back;
      suffix_count[i - s] = back_count;
    }
  }
}

// The listed number columns of a table already grouped (groups at starts), smoothed.
DeviceTable smooth_grouped(DeviceTable table, const std::vector<std::size_t>& starts, std::size_t n,
                           const std::vector<std::string>& columns) {
  std::vector<std::string_view> done;
  for (const auto& name : columns) {
    if (std::find(done.begin(), done.end(), name) != done.end()) continue;
    done.push_back(name);
    const NumberColumn* source = table.number(name);
    if (!source) continue;
    const NumberColumn src = *source;
    table.set(name, NumberColumn::make(src.size(), [&](double* dst) {
      for (std::size_t g = 0; g + 1 < starts.size(); ++g)
        trailing_means(src.data() + starts[g], dst + starts[g], starts[g + 1] - starts[g], n);
    }));
  }
  return table;
}

}  // namespace

DeviceTable live_window_filter_at(const DeviceTable& table, double window_minutes,
                                  std::optional<double> clear_after_ts_ms, LocalTime now) {
  if (table.rows() == 0) return table;
  const Cut cut{true, window_limit(window_minutes, now), clear_after_ts_ms.has_value(),
                std::trunc(clear_after_ts_ms.value_or(0))};
  if (table.pending_parts()) return window_parts(table, cut);
  return window_flat(table, cut);
}

DeviceTable live_window_filter(const DeviceTable& table, double window_minutes,
                               std::optional<double> clear_after_ts_ms) {
  return live_window_filter_at(table, window_minutes, clear_after_ts_ms, local_now());
}

DeviceTable smooth_points(const DeviceTable& table, long long n, const std::vector<std::string>& columns) {
  if (table.rows() == 0 || n <= 1) return table;
  const auto window = static_cast<std::size_t>(std::min<long long>(n, static_cast<long long>(table.rows())));
  if (table.pending_parts()) {
    const std::vector<std::size_t> order = part_groups(table);
    if (!order.empty()) {
      std::vector<DeviceTable> smoothed;
      for (std::size_t k : order) {
        const DeviceTable& part = (*table.pending_parts())[k];
        smoothed.push_back(smooth_grouped(part, {0, part.rows()}, window, columns));
      }
      return DeviceTable::lazy_stack(std::move(smoothed), table.pending_columns());
    }
  }
  const DeviceGroups groups = device_groups(table);
  return smooth_grouped(groups.identity ? table : table.take(groups.order), groups.starts, window, columns);
}

std::vector<DeviceTable> device_group_tables(const DeviceTable& table) {
  if (table.rows() == 0) return {};
  std::vector<DeviceTable> tables;
  if (table.pending_parts()) {
    const std::vector<std::size_t> order = part_groups(table);
    for (std::size_t k : order) tables.push_back((*table.pending_parts())[k]);
    if (!tables.empty()) return tables;
  }
  const DeviceGroups groups = device_groups(table);
  if (groups.identity && groups.starts.size() == 2) return {table};
  for (std::size_t g = 0; g + 1 < groups.starts.size(); ++g)
    tables.push_back(table.take(std::span(groups.order).subspan(groups.starts[g], groups.starts[g + 1] - groups.starts[g])));
  return tables;
}

std::vector<std::size_t> thinning_positions(std::size_t n, std::size_t target) {
  std::vector<std::size_t> positions;
  if (n <= target) {
    positions.resize(n);
    std::iota(positions.begin(), positions.end(), std::size_t{0});
    return positions;
  }
  if (target < 1) target = 1;
  positions.reserve(target);
  if (target >= 2) {
    const double step = static_cast<double>(n - 1) / static_cast<double>(target - 1);
    for (std::size_t k = 0; k + 1 < target; ++k)
      positions.push_back(static_cast<std::size_t>(static_cast<double>(k) * step));
  }
  positions.push_back(n - 1);
  return positions;
}

DeviceTable decimate_per_device(const DeviceTable& table, std::size_t target) {
  if (table.rows() == 0) return table;
  if (table.pending_parts()) {
    if (!has_column_info(table.pending_columns(), "t_meas")) return table;
    const std::vector<std::size_t> order = part_groups(table);
    if (!order.empty()) {
      std::vector<DeviceTable> thinned;
      for (std::size_t k : order) {
        const DeviceTable& part = (*table.pending_parts())[k];
        if (part.rows() <= target) {
          thinned.push_back(part);
          continue;
        }
        std::vector<std::uint32_t> rows;
        for (std::size_t p : thinning_positions(part.rows(), target)) rows.push_back(static_cast<std::uint32_t>(p));
        thinned.push_back(part.take(rows));
      }
      return DeviceTable::lazy_stack(std::move(thinned), table.pending_columns());
    }
  }
  if (!table.has("t_meas")) return table;
  const DeviceGroups groups = device_groups(table);
  std::vector<std::uint32_t> positions;
  bool whole = groups.identity;
  for (std::size_t g = 0; g + 1 < groups.starts.size(); ++g) {
    const std::size_t a = groups.starts[g], m = groups.starts[g + 1] - a;
    if (m > target) whole = false;
    for (std::size_t k : thinning_positions(m, target)) positions.push_back(groups.order[a + k]);
  }
  if (whole) return table;
  return table.take(positions);
}

}  // namespace nh3::tables
