// The one CSV row writer of the station: live journals, record files and view files are all
// written through it, so every file the station writes reads back with the journal reader.
#pragma once

#include <string>
#include <string_view>

namespace nh3::journal {

// Builds CSV rows into a caller's buffer: fields separated by ',', a field quoted as RFC 4180
// says when it holds ',', '"', CR or LF (quotes doubled), every other field byte for byte;
// each row ended by the platform line end.
class RowWriter {
 public:
  explicit RowWriter(std::string& out);
  void field(std::string_view text);  // next field of the current row
  void end_row();                     // ends the row with the line end

 private:
  std::string& out_;
  bool row_started_ = false;
};

}  // namespace nh3::journal
