// Test helpers for recording and view download: a temporary data folder with a record folder
// inside, live journals written row by row, and files read back as lines.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "ground/platform.h"
#include "journal/format.h"
#include "support/tables.h"

namespace nh3::test {

struct RecordingFolders : TempDataDir {
  std::filesystem::path records = dir / "records";
};

// One row of the current journal layout: t_pc = t_meas, every value column from `value`.
struct LiveRow {
  std::string t_meas;
  std::string ts_ms;
  std::string value = "1.5";
};

inline void write_journal(const std::filesystem::path& data_dir, const std::string& device,
                          const std::vector<LiveRow>& rows, bool with_header = true) {
  std::string text;
  if (with_header) text = std::string(journal::kLiveHeader) + "\n";
  for (const auto& r : rows) {
    text += r.t_meas + "," + r.t_meas + "," + r.ts_ms;
    for (int i = 0; i < 13; ++i) text += "," + r.value;
    text += "," + device + ",tcp\n";
  }
  write_bytes(data_dir / ("live_" + device + ".csv"), text, !with_header);
}

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The lines of a text, without their line ends (which must be the platform's).
inline std::vector<std::string> text_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find(kLineEnd, start)) != std::string::npos; start = end + kLineEnd.size())
    lines.push_back(text.substr(start, end - start));
  EXPECT_EQ(start, text.size()) << "the text ends with a whole line";
  return lines;
}
inline std::vector<std::string> file_lines(const std::filesystem::path& path) { return text_lines(read_text(path)); }

// The first field of a CSV line (unquoted fields only).
inline std::string first_field(const std::string& line) { return line.substr(0, line.find(',')); }

}  // namespace nh3::test
