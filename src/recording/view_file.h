// The view file: the rows of a page's current view (its selected devices cut to the live window
// and the clear threshold, smoothed, never thinned) as one CSV file that the browser saves as
// NH3_view_{devices}_{YYYYMMDD_HHMMSS}.csv. Columns and text forms: docs/file-formats.md.
//
// A click prepares the view (prepare_view: load and cut, which is cheap since the cut shares
// the journal cache's storage); the file's text is written once, when the browser fetches it
// (view_file_text), device group by device group, so that beside the text the station holds at
// most one device's smoothed columns.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tables/device_table.h"
#include "ground/platform.h"
#include "recording/row_form.h"

namespace nh3::recording {

// The device table columns of a view row, in the file's order; the header is their names.
inline constexpr std::array<FieldSource, 17> kViewFields = {{
    {"deviceId", FieldKind::text}, {"t_meas", FieldKind::time},    {"t_pc", FieldKind::time},
    {"ts_ms", FieldKind::number},  {"freq_hz", FieldKind::number}, {"nh3_kal", FieldKind::number},
    {"nh3_der", FieldKind::number}, {"r2_raw", FieldKind::number}, {"r2_kal", FieldKind::number},
    {"r2_der", FieldKind::number}, {"kal_a0", FieldKind::number},  {"kal_a1", FieldKind::number},
    {"t_c", FieldKind::number},    {"rh_pct", FieldKind::number},  {"p_hpa", FieldKind::number},
    {"vbat", FieldKind::number},   {"soc", FieldKind::number},
}};

// The eleven columns a download smooths, in smoothing order.
extern const std::vector<std::string> kViewSmoothedColumns;

struct PreparedView {
  std::string file_name;
  tables::DeviceTable rows;        // the view, cut but not yet smoothed
  long long smoothing = 1;  // rows of the moving average; 1: none
};

// "NH3_view_" + the selected names in selection order joined by "-" + "_" + YYYYMMDD_HHMMSS of
// the click + ".csv"; the names as they are.
std::string view_file_name(const std::vector<std::string>& selection, ground::LocalTime click);

// The view at a click, or no value when no device is selected or no row is left in the window.
// The window in whole minutes, the smoothing in rows (1: none), as the sliders' values resolve.
std::optional<PreparedView> prepare_view(const std::filesystem::path& data_dir, const std::vector<std::string>& selection, long long window_minutes,
                                         long long smoothing, std::optional<long long> clear_after_ts,
                                         ground::LocalTime click);

// The file's text: the header line, then every row of the view. Smoothing off: rows of all
// devices interleaved by measurement time; on: device by device in the order of each device's
// earliest row, each device's rows in measurement-time order, its eleven columns smoothed.
std::string view_file_text(const PreparedView& view);

}  // namespace nh3::recording
