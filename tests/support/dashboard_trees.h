// Test helpers for the dashboard's views: journals of the charted quantities written at times
// relative to now into a temporary data folder, and the texts of an element tree.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "dashboard/element.h"
#include "ground/local_time.h"
#include "journal/format.h"
#include "support/tables.h"
#include "support/temp_data_dir.h"

namespace nh3::test {

// The measurement time `seconds` from now (negative: in the past) in the journal's form.
inline std::string time_text(double seconds) {
  return ground::format_iso_ms(ground::local_now() + std::chrono::microseconds(static_cast<long long>(seconds * 1e6)));
}

// One journal row: its measurement time and the eight charted quantities in the order of
// kChartedHeader (nh3_kal_ppb, nh3_deriv_ppb, r2_raw_ohm, r2_kalman_corr_ohm,
// r2_deriv_corr_ohm, freq_hz, t_c, rh_pct).
struct JournalRow {
  std::string t_meas;
  std::vector<std::string> values = {"400.5", "398.1", "152340.46", "151000", "150500", "31250.5", "21.4", "45.3"};
  static JournalRow at(double seconds) { return JournalRow{time_text(seconds)}; }
};

inline constexpr const char* kChartedHeader =
    "t_meas,nh3_kal_ppb,nh3_deriv_ppb,r2_raw_ohm,r2_kalman_corr_ohm,r2_deriv_corr_ohm,freq_hz,t_c,rh_pct";

// The journal of a device (named by its file-name-safe form, as the journal writer does).
inline void write_journal(const std::filesystem::path& data_dir, const std::string& device,
                          const std::vector<JournalRow>& rows) {
  std::string text = std::string(kChartedHeader) + "\n";
  for (const JournalRow& row : rows) {
    text += row.t_meas;
    for (const auto& v : row.values) text += "," + v;
    text += "\n";
  }
  write_bytes(data_dir / ("live_" + journal::file_name_safe(device) + ".csv"), text);
}

// Every text of a tree, depth first, an element's own text before its children's.
inline void collect_texts(const dashboard::Element& e, std::vector<std::string>& out) {
  if (!e.text.empty()) out.push_back(e.text);
  for (const dashboard::Element& child : e.children) collect_texts(child, out);
}
inline std::vector<std::string> texts_of(const dashboard::Element& e) {
  std::vector<std::string> out;
  collect_texts(e, out);
  return out;
}

}  // namespace nh3::test
