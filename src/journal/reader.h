// Journal reader: the device list, and device tables read back from the live journals
// data_dir/live_{device}.csv (current and older column layouts), alone or merged.
//
// Reads take file_mutex (format.h) for each attempt (open, read, parse) and the cache's own mutex
// (reader.cpp) only to look up or store one cache entry, never both at once and neither during
// the pauses between attempts.
// Nothing here fails or prints: problems end in fewer rows, missing values or an empty table.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ground/thread_annotations.h"
#include "journal/columns.h"
#include "journal/format.h"
#include "journal/scan.h"
#include "tables/device_table.h"

namespace nh3::journal {

inline constexpr int kReadAttempts = 4;
inline constexpr std::chrono::milliseconds kReadPause{50};

// Device names of the journals in data_dir ("live_*.csv" less "live_" and ".csv"; folders are
// not journals), in ascending code-point order; empty when the folder cannot be listed.
std::vector<std::string> list_devices(const std::filesystem::path& data_dir);

// The device table of one device: no rows when its journal is missing (or gives none); else the
// last kMaxPoints rows, "t_pc" and "t_meas" as times, numeric columns as numbers, "deviceId" the
// device name in every row, the derived display columns, ordered by "t_meas" (missing last).
tables::DeviceTable load_data_for(const std::filesystem::path& data_dir, std::string_view device);

// The device tables of the devices, those with rows stacked and ordered by "t_meas"; the union
// of their columns. A name given more than once counts once (its first place), so a selection
// costs no more than its distinct journals. The merge itself is done when the table is first
// looked at (device_table.h).
tables::DeviceTable load_data_multi(const std::filesystem::path& data_dir, const std::vector<std::string>& devices);

// The journal as read, through the journal cache (per journal path, the state of the last
// successful read: its table and what a re-read needs to parse only appended bytes; an entry is
// replaced by every successful read of its path and never removed): up to 4 attempts 50 ms apart, each parsing under file_mutex; on success
// the table goes to the cache; after 4 failures the cached table of the path, or no table. A
// path whose name the file system refuses gives no table at once. Only what a damaged, vanished
// or monstrous file raises fails an attempt; other exceptions (program faults) go to the caller.
// Columns are typed as they are read (parse.h), and only the last kMaxPoints rows are
// kept, all that any loading step can use.
tables::DeviceTable read_journal(const std::filesystem::path& path) EXCLUDES(file_mutex);

// Each named column that the table has, as numbers (a text that is no number is missing).
tables::DeviceTable coerce_numeric_columns(tables::DeviceTable table, std::span<const std::string_view> names);

// "t_meas" as times: the table's own when it has the column (a text that is no time is missing),
// else rebuilt from the first row with both a "t_pc" time and a finite "ts_ms" number: its
// "t_pc" plus the row's "ts_ms" difference in milliseconds (to the microsecond; rows without a
// number get the anchor's time, rows whose time would leave years 1..9999 a missing time); else
// the time of loading in every row. A table without rows comes back as it is.
tables::DeviceTable ensure_t_meas(tables::DeviceTable table);

// The read rule with its numbers open, for tests and benchmarks (keep: rows kept per journal).
// A path must always be read with the same keep.
struct ReadRule {
  std::size_t keep = tables::kMaxPoints;
  int attempts = kReadAttempts;
  std::chrono::milliseconds pause = kReadPause;
};
tables::DeviceTable read_journal_cached(const std::filesystem::path& path, const ReadRule& rule) EXCLUDES(file_mutex);

// The cache's state of a journal path, or nullptr when it holds none.
std::shared_ptr<const CachedJournal> cached_journal(const std::filesystem::path& path);

// Memory held by the cache, and the number of cells (rows times columns) of its tables.
struct CacheFootprint {
  std::size_t bytes = 0;
  std::size_t cells = 0;
};
CacheFootprint journal_cache_footprint();

void clear_journal_cache_for_tests();

}  // namespace nh3::journal
