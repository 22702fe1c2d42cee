// Record files and view files read back by the station's own journal reader give the values that
// were written: times to the microsecond, numbers to the last bit, missing values missing, and
// device names with commas, quotes and line breaks whole.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/recording_files.h"
#include "recording/record_file.h"
#include "recording/recording.h"
#include "recording/view_file.h"

namespace nh3::recording {
namespace {

using namespace nh3::ground;
using namespace nh3::journal;
using namespace nh3::tables;

namespace fs = std::filesystem;
using test::at;

// A journal whose values are hard to write back exactly; its device name needs quoting.
const std::string kDevice = "q\"u,o\nte";
const std::string kJournal = "live_q_u,o_te.csv";  // the file-name-safe form names the journal

void hard_journal(const fs::path& data_dir) {
  std::string text = std::string(kLiveHeader) + "\n";
  const char* values[] = {"0.1", "1e-300", "123456789012345680000", "-0.0", "inf", "", "nan", "3", "2.5e-7",
                          "-1.7976931348623157e308", "4.9e-324", "0.30000000000000004", "7"};
  const char* times[] = {"2024-05-17T11:00:00.123456", "2024-05-17T11:00:01.5", "2024-05-17T11:00:02"};
  int k = 0;
  for (const char* t : times) {
    text += std::string(t) + "," + t + "," + std::to_string(1000 + k);
    for (int i = 0; i < 13; ++i) text += std::string(",") + values[(i + k) % 13];
    text += ",ignored,tcp\n";
    ++k;
  }
  test::write_bytes(data_dir / kJournal, text);
}

// Every cell of the read-back table equal to the same column of the source table.
void expect_same_cells(const DeviceTable& source, const DeviceTable& back,
                       const std::vector<std::pair<std::string, std::string>>& columns) {
  ASSERT_EQ(back.rows(), source.rows());
  for (const auto& [from, to] : columns) {
    const NamedColumn* a = source.find(from);
    const NamedColumn* b = back.find(to);
    ASSERT_TRUE(a && b) << from << " / " << to;
    // The reader types only the journal's own column names; others are read here as their type.
    if (const NumberColumn* x = source.number(from)) {
      const NumberColumn y = as_numbers(*b, back.rows());
      for (std::size_t r = 0; r < source.rows(); ++r) {
        const double u = (*x)[r], v = y[r];
        EXPECT_TRUE((std::isnan(u) && std::isnan(v)) || (u == v && std::signbit(u) == std::signbit(v)))
            << from << " row " << r << ": " << u << " vs " << v;
      }
    } else if (const TimeColumn* x = source.time(from)) {
      const TimeColumn y = as_times(*b, back.rows());
      for (std::size_t r = 0; r < source.rows(); ++r) EXPECT_EQ((*x)[r], y[r]) << from << " row " << r;
    } else {
      for (std::size_t r = 0; r < source.rows(); ++r)
        EXPECT_EQ(test::cell_text(*a, r), test::cell_text(*b, r)) << from << " row " << r;
    }
  }
}

const std::vector<std::pair<std::string, std::string>> kRecordColumns = {
    {"t_meas", "t_meas"}, {"t_pc", "t_pc"}, {"ts_ms", "ts_ms"}, {"freq_hz", "freq_hz"},
    {"nh3_kal", "nh3_kal_ppb"}, {"nh3_der", "nh3_deriv_ppb"}, {"r2_raw", "r2_raw_ohm"},
    {"r2_kal", "r2_kalman_corr_ohm"}, {"r2_der", "r2_deriv_corr_ohm"}, {"kal_a0", "kal_a0"},
    {"kal_a1", "kal_a1"}, {"t_c", "t_c"}, {"rh_pct", "rh_pct"}, {"p_hpa", "p_hpa"}, {"vbat", "vbat"},
    {"soc", "soc"}, {"deviceId", "deviceId"}};

TEST(RoundTrip, RecordFileReadsBackAsRecorded) {
  const test::RecordingFolders f;
  hard_journal(f.dir);
  const DeviceTable source = load_data_for(f.dir, kDevice);
  ASSERT_EQ(source.rows(), 3u);
  write_records_at(f.dir, {kDevice}, true, {}, utf8_from_path(f.records), std::nullopt, at("2024-05-17T12:00:00"));
  const fs::path path = record_path(f.records, kDevice, "20240517");
  const DeviceTable back = read_journal(path);
  expect_same_cells(source, back, kRecordColumns);
}

TEST(RoundTrip, ViewFileReadsBackAsTheView) {
  const test::RecordingFolders f;
  hard_journal(f.dir);
  const auto view = prepare_view(f.dir, {kDevice}, 240, 1, std::nullopt, at("2024-05-17T12:00:00"));
  ASSERT_TRUE(view);
  const fs::path path = f.dir / "view.csv";
  test::write_bytes(path, view_file_text(*view));
  const DeviceTable back = read_journal(path);
  std::vector<std::pair<std::string, std::string>> columns;
  for (const FieldSource& field : kViewFields) columns.emplace_back(field.column, field.column);
  expect_same_cells(view->rows, back, columns);
}

}  // namespace
}  // namespace nh3::recording
