// Reading journal bytes into typed columns, one pass, no file access (journal_file.h feeds it).
//
// CSV as the journals are read: the first non-blank line names the columns; fields are separated
// by commas; a field that begins with a double quote runs to its closing quote ("" inside is one
// quote, characters after the closing quote join the field); lines end with LF, CR LF or CR;
// blank lines (nothing, or only spaces and tabs) are ignored; a line with more fields than the
// header is skipped; a line with fewer gets missing values; an empty field is a missing value.
// Bytes that are not valid UTF-8 anywhere make the whole read fail. A UTF-8 byte-order mark at
// the very start is skipped.
//
// Stray quotes: older journal writers wrote text values unquoted, so a text that began with a
// double quote left a quote that opens a field and never closes as meant. A quoted field that
// does not close within kMaxQuotedFieldBytes, or that runs over a line end and does not close
// at a field end (a comma, a line end or the end of the bytes), is taken for such a stray quote:
// the line where the field began is dropped and reading goes on from the next line. One damaged
// row so costs that row, not the journal. A quoted field still open at the end of the bytes,
// less than that far from its quote, may yet close: its line is dropped and the lines after it
// are read, but as lines not yet complete (a re-read starts again at that line). A quoted field
// within one line keeps the rule above; in the header a stray quote fails the read.
//
// Columns are typed as they are read: "t_pc" and "t_meas" as local times, the journal's numeric
// columns as numbers, every other column as text; a value that does not read as its type is
// missing. Only the first kMaxJournalColumns columns of the header are kept (a row may still
// hold as many fields as the header names), and only the last `keep` rows, so memory stays
// bounded however long or wide the journal. A text column's dictionary is bounded likewise: texts
// of rows no longer kept are dropped from it as it grows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tables/device_table.h"
#include "ground/local_time.h"

namespace nh3::journal {

// Columns kept of a journal's header: the current layout has 18, older ones a few more.
inline constexpr std::size_t kMaxJournalColumns = 64;

// The longest quoted field: a record the listeners take is at most 1 MiB, and quoting at most
// doubles a text.
inline constexpr std::size_t kMaxQuotedFieldBytes = std::size_t{4} << 20;

// The type a journal column is read as, by its name.
tables::ColumnType journal_column_type(std::string_view name);

// Column descriptions for header names: types by name, and a name met before renamed "name.1",
// "name.2", ... (the first free one), so that every column has its own name. Linear in the
// number of names.
std::vector<tables::ColumnInfo> header_columns(const std::vector<std::string>& names);

// Bytes for the parser: its fast readers run on to the first byte that cannot continue a number
// or a time without testing for the end, so NUL bytes must follow what they are given.
inline constexpr std::size_t kParsePadding = 16;
struct ParseBuffer {
  std::unique_ptr<char[]> data;
  std::size_t size = 0;
  std::size_t capacity = 0;  // bytes that fit, padding not counted

  ParseBuffer() = default;
  explicit ParseBuffer(std::string_view bytes);
  const char* begin() const { return data.get(); }
  const char* end() const { return data.get() + size; }
  // Room for n bytes in all (keeps the bytes held); then `written` bytes were put after them.
  char* reserve(std::size_t n);
  void grew(std::size_t written);
  void drop_front(std::size_t n);
};

enum class ParseStatus {
  done,       // every byte given was read
  need_more,  // stopped at the start of a line that continues past the bytes given
  failed,     // invalid UTF-8, no header line, or a stray quote in the header
  stray_quote,  // (inside the parser) a quoted field taken for a stray quote: its line is dropped
  open_quote,   // (inside the parser) a quoted field still open at the end of the bytes
};

struct JournalParser {
  explicit JournalParser(std::size_t keep_rows);

  // Reads the header line at p (after blank lines). On done, p is past the header's line end,
  // or at e when the header ends the bytes (header_ended is then false).
  ParseStatus parse_header(const char*& p, const char* e, bool at_eof);
  // Starts from known columns instead (continuing a journal read before): the columns kept and
  // the number of fields the header names.
  void set_columns(std::vector<tables::ColumnInfo> infos, std::size_t header_fields);

  // Reads rows at p. kParsePadding NUL bytes must follow e (ParseBuffer has them).
  // Without at_eof, stops at the start of the first line not complete in [p, e) (need_more).
  // With at_eof, a last line without its line end is read as far as the bytes go.
  ParseStatus parse_rows(const char*& p, const char* e, bool at_eof);

  // Capacity hint: rows expected in all.
  void reserve(std::size_t rows);

  // The rows kept, and how many of the last of them come from a line without its line end.
  // After a quoted field left open at the end (open_lines()), the rows kept from before its
  // line come from rows_before_open(), and finish() gives only the rows of the lines after it.
  tables::DeviceTable finish();
  std::size_t unterminated_rows() const { return rows_parsed_ - rows_complete_; }
  bool open_lines() const { return open_lines_; }
  const tables::DeviceTable& rows_before_open() const { return before_open_; }
  std::uint64_t rows_so_far() const { return rows_parsed_; }

  std::vector<tables::ColumnInfo> infos;  // the columns kept
  std::size_t header_fields = 0;  // fields the header names, kept or not
  bool header_ended = false;
  // Position just past the last line end read (a pointer into the bytes of the last call).
  const char* complete = nullptr;

 private:
  struct Column;
  ParseStatus field(Column& col, const char*& p, const char* e, bool at_eof);
  ParseStatus extract(const char*& p, const char* e, bool at_eof, std::string_view& out);
  ParseStatus skip_rest_of_line(const char*& p, const char* e, bool at_eof, std::size_t& fields);
  void make_room();

  std::vector<Column> columns_;
  std::size_t keep_;
  std::size_t max_capacity_;
  std::size_t rows_ = 0;
  std::size_t capacity_ = 0;
  std::uint64_t rows_parsed_ = 0;
  std::uint64_t rows_complete_ = 0;
  std::string scratch_;
  ground::IsoDateMemo date_memo_;
  bool open_lines_ = false;
  tables::DeviceTable before_open_;

 public:
  ~JournalParser();
  JournalParser(JournalParser&&) noexcept;
  JournalParser& operator=(JournalParser&&) noexcept;
};

}  // namespace nh3::journal
