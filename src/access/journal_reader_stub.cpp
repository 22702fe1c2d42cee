// TEMPORARY stand-in for the journal reader; see journal_reader_stub.h.
#include "access/journal_reader_stub.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <mutex>
#include <sstream>

#include "app/config.h"
#include "app/platform.h"
#include "app/state.h"
#include "intake/text_form.h"

namespace nh3 {

namespace fs = std::filesystem;

// Stops quietly at the first listing error and returns the names found so far.
std::vector<std::string> list_devices() {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(DATA_DIR, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string file = utf8_from_path(it->path().filename());
    // The size check guards the substring; "live_.csv" yields an empty name.
    if (file.size() >= 9 && file.starts_with("live_") && file.ends_with(".csv") && !it->is_directory(ec))
      names.push_back(file.substr(5, file.size() - 9));
  }
  // Bytes compare as unsigned so UTF-8 names sort by code point; a signed char would put bytes of
  // 0x80 and up before ASCII.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
  });
  return names;
}

DeviceTable load_data_for(std::string_view device) {
  DeviceTable table;
  const fs::path path = DATA_DIR / path_from_utf8("live_" + file_name_safe(device) + ".csv");
  std::string text;
  {
    // The lock is held only while the whole file is copied into memory; parsing runs after it is
    // released.
    std::lock_guard lock(FILE_LOCK);
    std::ifstream in(path, std::ios::binary);
    if (!in) return table;
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
  }
  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line)) return table;
  int ts_index = -1, index = 0;
  std::istringstream header(line);
  for (std::string name; std::getline(header, name, ','); ++index) {
    // Strips the CR of CRLF line ends so "ts_ms" still matches.
    if (!name.empty() && name.back() == '\r') name.pop_back();
    // With a repeated "ts_ms" header, the last one is the column read.
    if (name == "ts_ms") ts_index = index;
  }
  std::vector<double> ts;
  while (std::getline(lines, line)) {
    // Blank lines are not rows; every other line counts, even one too short to reach the ts_ms
    // field, which then stays NaN.
    if (line.empty() || line == "\r") continue;
    double value = std::nan("");
    std::istringstream fields(line);
    std::string field;
    for (int i = 0; std::getline(fields, field, ','); ++i) {
      if (i != ts_index) continue;
      // The whole field must parse as a number, else NaN: "12x" gives NaN.
      const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
      if (ec != std::errc{} || end != field.data() + field.size()) value = std::nan("");
    }
    ts.push_back(value);
  }
  table.row_count = ts.size();
  // Without a "ts_ms" header the table keeps its row count but has no columns.
  if (ts_index >= 0) table.numbers.emplace_back("ts_ms", std::move(ts));
  return table;
}

// Appends tables in the given order, without sorting; a device lacking "ts_ms" is padded with NaN
// so the column matches row_count: A with 3 timed rows and B with 2 untimed give 5 values, the
// last 2 NaN.
DeviceTable load_data_multi(const std::vector<std::string>& devices) {
  DeviceTable merged;
  std::vector<double> ts;
  bool has_ts = false;
  for (const auto& device : devices) {
    DeviceTable one = load_data_for(device);
    if (one.rows() == 0) continue;
    merged.row_count += one.rows();
    if (const auto* column = one.doubles("ts_ms")) {
      has_ts = true;
      ts.insert(ts.end(), column->begin(), column->end());
    } else {
      ts.insert(ts.end(), one.rows(), std::nan(""));
    }
  }
  if (has_ts) merged.numbers.emplace_back("ts_ms", std::move(ts));
  return merged;
}

}  // namespace nh3
