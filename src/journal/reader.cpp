/*
 * Loads device tables from the live journals. Each read makes up to rule.attempts tries:
 * scan_journal parses the file under file_mutex against the path's cached state, combine_scan
 * builds the next state, and that state enters the per-path cache before its table is returned.
 * load_data_for then cuts the table to kMaxPoints rows, types "t_pc", the numeric columns and
 * "t_meas", adds the derived display columns and orders the rows by "t_meas"; load_data_multi
 * stacks such tables. The cache map is the only state shared between threads, and it is touched
 * only under cache_mutex, one lookup or store at a time.
 */
#include "journal/reader.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <new>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "ground/local_time.h"
#include "ground/number_text.h"
#include "ground/platform.h"
#include "ground/thread_annotations.h"
#include "journal/format.h"

namespace nh3::journal {

using namespace nh3::ground;
using namespace nh3::tables;

namespace fs = std::filesystem;

namespace {

// The journal cache (reader.h), and the mutex that guards the map; the states never change.
ground::Mutex cache_mutex;
// The values point to const states, so a reader that looked one up keeps it alive and unchanged
// while another read replaces the entry.
std::map<fs::path, std::shared_ptr<const CachedJournal>> journal_cache GUARDED_BY(cache_mutex);

bool any_present(const NumberColumn& c) {
  return std::any_of(c.begin(), c.end(), [](double v) { return !std::isnan(v); });
}

// anchor + difference_ms, or no time when that leaves years 1..9999.
LocalTime shifted(LocalTime anchor, double difference_ms) {
  const double micros = std::round(difference_ms * 1000.0);
  // 4e17 µs is about 12,700 years; the negated test also turns a NaN or infinite difference into
  // no time before the cast to long long could overflow.
  if (!(std::fabs(micros) < 4e17)) return kNoTime;  // beyond 12,000 years, or not finite
  const LocalTime t = anchor + std::chrono::microseconds{static_cast<long long>(micros)};
  return is_representable(t) ? t : kNoTime;
}

// Sources in kDerivedColumns order: "r2_raw_ohm", else "r2_ohm"; "r2_kalman_corr_ohm", else
// "r2_corr_ohm" when the first is absent or has no value, else none; then "r2_deriv_corr_ohm",
// "nh3_kal_ppb" and "nh3_deriv_ppb". An absent source gives an all-missing column, built once.
void add_derived_columns(DeviceTable& t) {
  const std::size_t n = t.rows();
  const auto copy_of = [&](std::string_view name) -> const NumberColumn* { return t.number(name); };
  NumberColumn missing;
  const auto or_missing = [&](const NumberColumn* c) {
    if (c) return *c;
    if (missing.size() != n) missing = NumberColumn::filled(n, kNoNumber);
    return missing;
  };
  const NumberColumn* raw = copy_of("r2_raw_ohm");
  if (!raw) raw = copy_of("r2_ohm");
  const NumberColumn* kal = copy_of("r2_kalman_corr_ohm");
  if (!kal || !any_present(*kal)) kal = copy_of("r2_corr_ohm");
  if (kal && !any_present(*kal)) kal = nullptr;
  const NumberColumn* der = copy_of("r2_deriv_corr_ohm");
  const NumberColumn* nkal = copy_of("nh3_kal_ppb");
  const NumberColumn* nder = copy_of("nh3_deriv_ppb");
  // Copies share their source's storage; the sources stay beside them.
  const NumberColumn values[] = {or_missing(raw), or_missing(kal), or_missing(der), or_missing(nkal),
                                 or_missing(nder)};
  // All five copies are taken before the first set, so no pointer into t's columns is read after t
  // has changed; values[i] must stay in step with kDerivedColumns[i].
  for (std::size_t i = 0; i < kDerivedColumns.size(); ++i) t.set(std::string(kDerivedColumns[i]), values[i]);
}

}  // namespace

std::shared_ptr<const CachedJournal> cached_journal(const fs::path& path) {
  ground::MutexLock lock(cache_mutex);
  const auto it = journal_cache.find(path);
  return it == journal_cache.end() ? nullptr : it->second;
}

std::vector<std::string> list_devices(const fs::path& data_dir) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(data_dir, ec);
  if (ec) return {};
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // Any listing error, even after some entries have been read, gives the empty list rather than
    // a partial one.
    if (ec) return {};
    const std::string file = utf8_from_path(it->path().filename());
    std::optional<std::string> device = device_of_file_name(file);
    if (!device) continue;
    std::error_code type_ec;
    if (it->is_directory(type_ec)) continue;
    names.push_back(std::move(*device));
  }
  if (ec) return {};
  std::sort(names.begin(), names.end());  // std::string compares bytes unsigned: code-point order
  return names;
}

DeviceTable read_journal_cached(const fs::path& path, const ReadRule& rule) {
  // A name the file system refuses (too long, say) never names a journal: no attempts to wait for.
  std::error_code name_ec;
  (void)fs::status(path, name_ec);
  // Only an error that is_refused_name accepts ends the read here; any other status error still
  // goes on to the attempts.
  if (name_ec && is_refused_name(name_ec)) return {};
  // What a damaged, vanished or monstrous file can raise fails the attempt; anything else is a
  // fault of the program and goes on to the caller.
  for (int attempt = 0; attempt < rule.attempts; ++attempt) {
    const auto base = cached_journal(path);
    std::optional<JournalScan> scan;
    {
      ground::MutexLock lock(file_mutex);
      try {
        // A nullopt result fails the attempt just as the two exceptions caught below do, and the
        // next attempt looks up the cache afresh.
        scan = scan_journal(path, base.get(), rule.keep);
      } catch (const std::bad_alloc&) {     // a line too long for memory
      } catch (const std::system_error&) {  // a stream or file-system failure
      }
    }
    if (scan) {
      try {
        // combine_scan runs after file_mutex is released; if it runs out of memory, the cache
        // keeps its old entry.
        auto state = combine_scan(base, std::move(*scan), rule.keep);
        {
          ground::MutexLock lock(cache_mutex);
          journal_cache[path] = state;
        }
        return state->table;
      } catch (const std::bad_alloc&) {
      }
    }
    std::this_thread::sleep_for(rule.pause);
  }
  // Reached when every attempt failed, or when there were no attempts: the table of the last
  // successful read, which another thread may have stored in the meantime.
  const auto last = cached_journal(path);
  return last ? last->table : DeviceTable{};
}

DeviceTable read_journal(const fs::path& path) { return read_journal_cached(path, ReadRule{}); }

DeviceTable coerce_numeric_columns(DeviceTable table, std::span<const std::string_view> names) {
  // Only text columns are converted; number and time columns stay as they are, and names the table
  // lacks are skipped.
  for (std::string_view name : names)
    if (const NamedColumn* c = table.find(name); c && c->type() == ColumnType::text)
      table.set(std::string(name), as_numbers(*c, table.rows()));
  return table;
}

DeviceTable ensure_t_meas(DeviceTable table) {
  const std::size_t n = table.rows();
  if (n == 0) return table;
  if (const NamedColumn* c = table.find("t_meas")) {
    table.set("t_meas", as_times(*c, n));
    return table;
  }
  const NamedColumn* pc = table.find("t_pc");
  const NamedColumn* ts = table.find("ts_ms");
  if (pc && ts) {
    const TimeColumn t_pc = as_times(*pc, n);
    const NumberColumn ts_ms = as_numbers(*ts, n);
    // Example: an anchor with "t_pc" 12:00:00 and "ts_ms" 1000 gives a row with "ts_ms" 2500.4 the
    // time 12:00:01.500400, and a row without "ts_ms" the time 12:00:00.
    for (std::size_t a = 0; a < n; ++a) {
      if (is_missing(t_pc[a]) || std::isnan(ts_ms[a])) continue;  // "inf" is a number too
      const LocalTime anchor = t_pc[a];
      const double anchor_ms = ts_ms[a];
      table.set("t_meas", TimeColumn::make(n, [&](LocalTime* out) {
                  for (std::size_t i = 0; i < n; ++i)
                    out[i] = std::isnan(ts_ms[i]) ? anchor : shifted(anchor, ts_ms[i] - anchor_ms);
                }));
      return table;
    }
  }
  // When no row can serve as the anchor, or "t_pc" or "ts_ms" is absent, every row gets the one
  // loading time.
  table.set("t_meas", TimeColumn::filled(n, local_now()));
  return table;
}

DeviceTable load_data_for(const fs::path& data_dir, std::string_view device) {
  const fs::path path = journal_path(data_dir, device);
  std::error_code ec;
  // Only a definite not_found ends here; a status error that leaves the type unknown still tries
  // the read.
  if (fs::status(path, ec).type() == fs::file_type::not_found) return {};
  DeviceTable t = read_journal(path);
  if (t.rows() == 0) return t;
  if (const NamedColumn* c = t.find("t_pc"))
    t.set("t_pc", as_times(*c, t.rows()));
  else
    t.set("t_pc", TimeColumn::filled(t.rows(), local_now()));
  t.set("deviceId", TextColumn::constant(std::string(device), t.rows()));
  if (t.rows() > kMaxPoints) t = t.slice(t.rows() - kMaxPoints, kMaxPoints);
  t = coerce_numeric_columns(std::move(t), kNumericColumns);
  t = ensure_t_meas(std::move(t));
  // The derived columns copy the coerced numbers, and ordering comes last so that every column,
  // the added ones too, moves together.
  add_derived_columns(t);
  return order_by_t_meas(t);
}

DeviceTable load_data_multi(const fs::path& data_dir, const std::vector<std::string>& devices) {
  std::vector<DeviceTable> parts;
  std::unordered_set<std::string_view> seen;
  for (const auto& d : devices)
    if (seen.insert(d).second)  // a repeated name adds nothing: each journal is read once
      if (DeviceTable t = load_data_for(data_dir, d); t.rows() > 0) parts.push_back(std::move(t));
  if (parts.empty()) return {};
  if (parts.size() == 1) return std::move(parts.front());  // already ordered by "t_meas"
  std::vector<ColumnInfo> columns = union_columns(parts);
  return DeviceTable::lazy_merge(std::move(parts), std::move(columns));
}

CacheFootprint journal_cache_footprint() {
  ground::MutexLock lock(cache_mutex);
  CacheFootprint f;
  for (const auto& [path, state] : journal_cache) {
    f.bytes += state->bytes();
    f.cells += state->table.rows() * state->table.columns().size();
  }
  return f;
}

void clear_journal_cache_for_tests() {
  ground::MutexLock lock(cache_mutex);
  journal_cache.clear();
}

}  // namespace nh3::journal
