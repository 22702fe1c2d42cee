/*
 * Turns a page's recording flag and per-device cutoffs into appends to the daily record files.
 * toggle_record sets each selected device's first cutoff from its loaded data and the clock.
 * write_records_at loads the recent window, splits it by device, keeps the rows after each cutoff,
 * and record_device writes them day by day. The cutoffs it answers are sent back on the next tick.
 */
#include "recording/recording.h"

#include <algorithm>
#include <set>

#include "journal/reader.h"
#include "tables/view_filters.h"
#include "journal/store.h"
#include "ground/local_time.h"
#include "journal/csv_row.h"
#include "recording/record_file.h"

namespace nh3::recording {

using namespace nh3::ground;
using namespace nh3::journal;
using namespace nh3::tables;

namespace {

using std::chrono::days;
using std::chrono::floor;

// The largest measurement time that is not missing; none when the table has no t_meas column or
// every value is missing.
std::optional<LocalTime> latest_time(const DeviceTable& table) {
  const TimeColumn* t = table.time("t_meas");
  if (!t) return std::nullopt;
  std::optional<LocalTime> latest;
  for (LocalTime v : *t)
    if (!is_missing(v) && (!latest || v > *latest)) latest = v;
  return latest;
}

// Rows of one device with a measurement time strictly after the cutoff (all with a time when
// there is none).
std::vector<std::uint32_t> rows_after(const TimeColumn& t, std::optional<LocalTime> cutoff) {
  // The comparison is strict, so a row measured exactly at the cutoff was already recorded and is
  // skipped. Rows that is_representable rejects are never taken.
  std::vector<std::uint32_t> rows;
  for (std::size_t i = 0; i < t.size(); ++i)
    if (!is_missing(t[i]) && is_representable(t[i]) && (!cutoff || t[i] > *cutoff))
      rows.push_back(static_cast<std::uint32_t>(i));
  return rows;
}

// Appends one device's rows (positions in table, measurement-time order within each day) to
// the record files of their days, earliest day first. Gives the latest measurement time of them.
LocalTime record_device(const std::filesystem::path& folder, std::string_view device, const DeviceTable& table,
                        const TimeColumn& t_meas, const std::vector<std::uint32_t>& rows) {
  // The set keeps days sorted and unique, so the files are written earliest day first. rows is
  // never empty here, because the caller skips empty selections.
  std::set<std::chrono::local_days> days_touched;
  LocalTime latest = t_meas[rows.front()];
  for (std::uint32_t r : rows) {
    days_touched.insert(floor<days>(t_meas[r]));
    latest = std::max(latest, t_meas[r]);
  }
  // Built once per device and reused for every day.
  const RowForm form(table, kRecordFields);
  for (const auto day : days_touched) {
    try {
      std::string text;
      journal::RowWriter writer(text);
      // Each day scans all rows again; rows keep their table order within the day's text.
      for (std::uint32_t r : rows)
        if (floor<days>(t_meas[r]) == day) form.write(writer, r);
      const auto path = record_path(folder, device, format_day_digits(LocalTime{day}));
      ensure_record_header(path);
      append_with_retries(path, text);  // given up after the third failure, as a failed header
    } catch (const std::exception&) {
      // This device and day are skipped; the cutoff still passes them.
    }
  }
  // Covers rows of days whose write failed, so the cutoff moves past them too.
  return latest;
}

}  // namespace

// The views in seen point into names, which outlives the loop. For example, {"a", "b", "a"} gives
// {"a", "b"}.
std::vector<std::string> distinct_names(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  std::set<std::string_view> seen;
  for (const auto& name : names)
    if (seen.insert(name).second) out.push_back(name);
  return out;
}

ToggleAnswer toggle_record(const std::filesystem::path& data_dir, std::optional<bool> recording, const std::optional<std::string>& folder_field,
                           const std::vector<std::string>& selection) {
  // A flag that was not sent counts as off, so the click switches recording on.
  const bool switch_on = !recording.value_or(false);
  const std::string folder_text = record_folder_text(folder_field);
  const std::filesystem::path folder = path_from_utf8(folder_text);
  // The folder is created even when switching off, and a folder that fails turns the flag off.
  if (!prepare_record_folder(folder)) return {false, "❌ dossier invalide: " + folder_field.value_or(""), {}};
  if (!switch_on) return {false, std::string(kIdleStatus), {}};

  const LocalTime now = local_now();
  Cutoffs cutoffs;
  for (const auto& device : distinct_names(selection)) {
    const auto latest = latest_time(load_data_for(data_dir, device));
    // The later of now and the latest time, if that is representable. For example, latest 12:05
    // and now 12:00 gives 12:05, while latest 11:50 gives 12:00: rows measured before the click
    // are never recorded.
    cutoffs[device] = format_iso_exact(latest && *latest > now && is_representable(*latest) ? *latest : now);
  }
  const std::string today = format_day_digits(now);
  const auto example = selection.empty() ? record_path_as_is(folder, "<device>", today)
                                         : record_path(folder, selection.front(), today);
  return {true, "🟦 recording → " + folder_text + "  (ex: " + utf8_from_path(example) + ")", std::move(cutoffs)};
}

Cutoffs write_records(const std::filesystem::path& data_dir, const std::vector<std::string>& selection, std::optional<bool> recording, Cutoffs cutoffs,
                      const std::optional<std::string>& folder_field, std::optional<long long> clear_after_ts) {
  return write_records_at(data_dir, selection, recording, std::move(cutoffs), folder_field, clear_after_ts, local_now());
}

Cutoffs write_records_at(const std::filesystem::path& data_dir, const std::vector<std::string>& selection, std::optional<bool> recording, Cutoffs cutoffs,
                         const std::optional<std::string>& folder_field, std::optional<long long> clear_after_ts,
                         LocalTime now) {
  // Without the flag or a selection, the cutoffs come back untouched.
  if (!recording.value_or(false) || selection.empty()) return cutoffs;
  const std::vector<std::string> devices = distinct_names(selection);
  const std::optional<double> threshold =
      clear_after_ts ? std::optional<double>(static_cast<double>(*clear_after_ts)) : std::nullopt;
  const DeviceTable view = live_window_filter_at(load_data_multi(data_dir, devices), kRecordingWindowMinutes, threshold, now);
  if (view.rows() == 0) return cutoffs;
  const std::filesystem::path folder = record_folder(folder_field);
  if (!prepare_record_folder(folder)) return cutoffs;

  // A group is matched to a device by its first deviceId. A device with no group or no t_meas
  // column keeps the cutoff it was sent.
  const std::vector<DeviceTable> groups = device_group_tables(view);
  for (const auto& device : devices) {
    const auto group = std::find_if(groups.begin(), groups.end(), [&](const DeviceTable& g) {
      const TextColumn* id = g.text("deviceId");
      return id && id->size() > 0 && (*id)[0] == device;
    });
    if (group == groups.end()) continue;
    const TimeColumn* t_meas = group->time("t_meas");
    if (!t_meas) continue;
    std::optional<LocalTime> cutoff;
    // A device sent without a cutoff takes every timed row of the window.
    if (const auto known = cutoffs.find(device); known != cutoffs.end()) cutoff = parse_local_time(known->second);
    const std::vector<std::uint32_t> rows = rows_after(*t_meas, cutoff);
    if (rows.empty()) continue;
    // Only a device that had new rows gets a new cutoff: the latest time among them.
    cutoffs[device] = format_iso_exact(record_device(folder, device, *group, *t_meas, rows));
  }
  return cutoffs;
}

}  // namespace nh3::recording
