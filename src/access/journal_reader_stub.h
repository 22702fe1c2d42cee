// TEMPORARY stand-in for the journal reader (access/journal_reader.h, access/device_table.h),
// used by the dashboard until the real reader is merged; then this file and its .cpp go.
// Same declarations as the real reader; the table is reduced to what the dashboard reads.
#pragma once

#include <cmath>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nh3 {

struct DeviceTable {
  std::size_t row_count = 0;
  std::vector<std::pair<std::string, std::vector<double>>> numbers;  // numeric columns, NaN = missing

  std::size_t rows() const { return row_count; }
  // The numeric column of that name, or nullptr when the table lacks it.
  const std::vector<double>* doubles(std::string_view name) const {
    for (const auto& [n, column] : numbers)
      if (n == name) return &column;
    return nullptr;
  }
};

// Device names of DATA_DIR/live_*.csv in code-point order.
std::vector<std::string> list_devices();
// Only "ts_ms" is read, as a number.
DeviceTable load_data_for(std::string_view device);
DeviceTable load_data_multi(const std::vector<std::string>& devices);

}  // namespace nh3
