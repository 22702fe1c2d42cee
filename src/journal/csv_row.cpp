#include "journal/csv_row.h"

#include "ground/platform.h"

namespace nh3::journal {

namespace {
// One pass over the bytes: a comma, a quote, CR or LF asks for quotes.
bool needs_quotes(std::string_view text) {
  for (const char c : text) {
    if (c == ',' || c == '"' || c == '\r' || c == '\n') return true;
  }
  return false;
}
}  // namespace

RowWriter::RowWriter(std::string& out) : out_(out) {}

void RowWriter::field(std::string_view text) {
  if (row_started_) out_ += ',';
  row_started_ = true;
  // Fields that need no quotes (every number, nearly every text) are copied as they are.
  if (!needs_quotes(text)) {
    out_ += text;
    return;
  }
  out_ += '"';
  for (std::size_t start = 0;;) {
    const std::size_t quote = text.find('"', start);
    out_.append(text.substr(start, quote - start));
    if (quote == std::string_view::npos) break;
    out_ += "\"\"";
    start = quote + 1;
  }
  out_ += '"';
}

void RowWriter::end_row() {
  out_ += ground::kLineEnd;
  row_started_ = false;
}

}  // namespace nh3::journal
