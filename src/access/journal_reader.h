// Journal reader: the device list, and device tables read back from the live journals
// DATA_DIR/live_{device}.csv (current and older column layouts), alone or merged.
//
// Reads take FILE_LOCK for each attempt (open, read, parse) and CSV_CACHE_LOCK only to look up
// or store one cache entry, never both at once and neither during the pauses between attempts.
// Nothing here fails or prints: problems end in fewer rows, missing values or an empty table.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "access/device_table.h"
#include "access/journal_columns.h"
#include "access/journal_file.h"
#include "app/config.h"

namespace nh3 {

inline constexpr int READ_ATTEMPTS = 4;
inline constexpr std::chrono::milliseconds READ_PAUSE{50};

// Journal cache: per journal path, the state of the last successful read (its table and what a
// re-read needs to parse only appended bytes). An entry is replaced by every successful read of
// its path and never removed. Guarded by CSV_CACHE_LOCK; the states themselves never change.
extern std::mutex CSV_CACHE_LOCK;
extern std::map<std::filesystem::path, std::shared_ptr<const CachedJournal>> CSV_CACHE;

// Device names of the journals in DATA_DIR ("live_*.csv" less "live_" and ".csv"; folders are
// not journals), in ascending code-point order; empty when the folder cannot be listed.
std::vector<std::string> list_devices();

// DATA_DIR/live_{device}.csv, the device name in its file-name-safe form.
std::filesystem::path journal_path(std::string_view device);

// The device table of one device: no rows when its journal is missing (or gives none); else the
// last MAX_POINTS rows, "t_pc" and "t_meas" as times, numeric columns as numbers, "deviceId" the
// device name in every row, the derived display columns, ordered by "t_meas" (missing last).
DeviceTable load_data_for(std::string_view device);

// The device tables of the devices, those with rows stacked and ordered by "t_meas"; the union
// of their columns. A name given more than once counts once (its first place), so a selection
// costs no more than its distinct journals. The merge itself is done when the table is first
// looked at (device_table.h).
DeviceTable load_data_multi(const std::vector<std::string>& devices);

// The journal as read: up to 4 attempts 50 ms apart, each parsing under FILE_LOCK; on success
// the table goes to the cache; after 4 failures the cached table of the path, or no table. A
// path whose name the file system refuses gives no table at once. Only what a damaged, vanished
// or monstrous file raises fails an attempt; other exceptions (program faults) go to the caller.
// Columns are typed as they are read (journal_parse.h), and only the last MAX_POINTS rows are
// kept, all that any loading step can use.
DeviceTable _read_csv_safe(const std::filesystem::path& path);

// Each named column that the table has, as numbers (a text that is no number is missing).
DeviceTable _coerce_numeric_cols(DeviceTable table, std::span<const std::string_view> names);

// "t_meas" as times: the table's own when it has the column (a text that is no time is missing),
// else rebuilt from the first row with both a "t_pc" time and a finite "ts_ms" number: its
// "t_pc" plus the row's "ts_ms" difference in milliseconds (to the microsecond; rows without a
// number get the anchor's time, rows whose time would leave years 1..9999 a missing time); else
// the time of loading in every row. A table without rows comes back as it is.
DeviceTable _ensure_t_meas(DeviceTable table);

// The read rule with its numbers open, for tests and benchmarks (keep: rows kept per journal).
// A path must always be read with the same keep.
struct ReadRule {
  std::size_t keep = MAX_POINTS;
  int attempts = READ_ATTEMPTS;
  std::chrono::milliseconds pause = READ_PAUSE;
};
DeviceTable read_journal_cached(const std::filesystem::path& path, const ReadRule& rule);

// Memory held by the cache, and the number of cells (rows times columns) of its tables.
struct CacheFootprint {
  std::size_t bytes = 0;
  std::size_t cells = 0;
};
CacheFootprint csv_cache_footprint();

void clear_csv_cache_for_tests();

}  // namespace nh3
