// What a live journal is on disk: its name, its header and the lock every file access holds.
// The whole layout (fields, text forms, quoting, line ends) is described in docs/file-formats.md;
// the writer (csv_row.h, store.h) and the reader (parse.h, scan.h, reader.h) both follow it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ground/thread_annotations.h"

namespace nh3::journal {

// The header line of a live journal (line end not included).
inline constexpr std::string_view kLiveHeader =
    "t_pc,t_meas,ts_ms,freq_hz,r2_raw_ohm,r2_deriv_corr_ohm,r2_kalman_corr_ohm,kal_a0,kal_a1,"
    "nh3_kal_ppb,nh3_deriv_ppb,t_c,rh_pct,p_hpa,vbat,soc,deviceId,src";

// Held for each single access to a journal or record file: a header test-and-write, one append
// attempt, one whole journal read. Never held across a pause, never together with another lock.
extern ground::Mutex file_mutex;

// Replaces / \ : * ? " < > | and U+0000..U+001F with "_"; an id made of dots only becomes
// underscores. The length in bytes never changes, and a safe id stays as it is.
std::string file_name_safe(std::string_view device_id);

// "live_{device}.csv", the device id in its file-name-safe form.
std::string live_file_name(std::string_view device);

// data_dir/live_{device}.csv, the device id in its file-name-safe form.
std::filesystem::path journal_path(const std::filesystem::path& data_dir, std::string_view device);

// The device name of a journal file name ("live_X.csv" gives "X"), or no value when the name is
// not a journal's.
std::optional<std::string> device_of_file_name(std::string_view file_name);

}  // namespace nh3::journal
