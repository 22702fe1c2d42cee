#include "journal/csv_row.h"

#include <algorithm>

#include "app/platform.h"

namespace nh3::journal {

void RowWriter::field(std::string_view text) {
  if (!first_) out_ += ',';
  first_ = false;
  const auto needs_quotes = [](char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; };
  if (std::none_of(text.begin(), text.end(), needs_quotes)) {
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
