// Recording: while a page's recording flag is on, every new row of its selected devices is
// appended to the day's record file of its device (record_file.h). The page holds the flag and
// the cutoffs; the two reactions below are plain functions of what the page sends and keep
// nothing between calls. They run on the HTTP server's worker threads, several at once, and take
// file_mutex only through the journal reader and the record file accesses.
//
// A page never runs two write_records calls at once: its reaction engine keeps at most one call
// of a reaction in flight and calls again, with the answered cutoffs, once the answer is in
// (web/src/reactions.ts). So a slow tick cannot append the same rows twice.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ground/platform.h"

namespace nh3::recording {

// Per device name, the measurement time after which rows are still to be recorded, as text
// (format_iso_exact: it reads back to the microsecond).
using Cutoffs = std::map<std::string, std::string>;

inline constexpr std::string_view kIdleStatus = "⏹️ idle";
inline constexpr double kRecordingWindowMinutes = 360;

struct ToggleAnswer {
  bool recording = false;
  std::string status;
  Cutoffs cutoffs;
};

// A click of "▶ / ⏹": the flag turned over. Switching on creates the record folder and gives
// each selected device the later of now and its latest measurement time as cutoff; switching
// off, or a folder that cannot be had, gives the flag off and no cutoffs.
ToggleAnswer toggle_record(const std::filesystem::path& data_dir, std::optional<bool> recording, const std::optional<std::string>& folder_field,
                           const std::vector<std::string>& selection);

// One tick: with the flag on and devices selected, appends the rows of the last 360 minutes
// (above the clear threshold) measured after each device's cutoff to its record files, one
// append per device and day, and answers the cutoffs advanced to the latest rows formed. A
// device and day whose file cannot be prepared or appended to are given up, the cutoff advanced
// past them all the same: no row is ever appended twice. Otherwise the cutoffs come back as
// they were sent.
Cutoffs write_records(const std::filesystem::path& data_dir, const std::vector<std::string>& selection, std::optional<bool> recording, Cutoffs cutoffs,
                      const std::optional<std::string>& folder_field, std::optional<long long> clear_after_ts);
// The same with the window's end given.
Cutoffs write_records_at(const std::filesystem::path& data_dir, const std::vector<std::string>& selection, std::optional<bool> recording, Cutoffs cutoffs,
                         const std::optional<std::string>& folder_field, std::optional<long long> clear_after_ts,
                         ground::LocalTime now);

// The names in their first order, each once (a name selected twice is loaded and recorded once).
std::vector<std::string> distinct_names(const std::vector<std::string>& names);

}  // namespace nh3::recording
