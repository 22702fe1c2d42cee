// Stand-in for the journal module's row writer until it lands on this branch; same API.
#pragma once

#include <string>
#include <string_view>

namespace nh3::journal {

// Builds CSV rows into a caller's buffer: fields separated by ',', a field quoted as RFC 4180
// says when it holds ',', '"', CR or LF (quotes doubled), every other field byte for byte;
// each row ended by the platform line end.
class RowWriter {
 public:
  explicit RowWriter(std::string& out) : out_(out) {}
  void field(std::string_view text);  // next field of the current row
  void end_row();                     // ends the row with the line end

 private:
  std::string& out_;
  bool first_ = true;
};

}  // namespace nh3::journal
