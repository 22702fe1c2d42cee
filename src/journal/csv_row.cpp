#include "journal/csv_row.h"

#include "app/platform.h"

namespace nh3::journal {

void RowWriter::field(std::string_view text) {
  if (!first_) out_ += ',';
  first_ = false;
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out_ += text;
    return;
  }
  out_ += '"';
  for (char c : text) {
    if (c == '"') out_ += '"';
    out_ += c;
  }
  out_ += '"';
}

void RowWriter::end_row() {
  out_ += LINE_END;
  first_ = true;
}

}  // namespace nh3::journal
