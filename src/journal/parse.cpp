/*
 * Parses live-journal CSV into typed columns from bytes that may arrive in chunks. The bytes sit
 * in a ParseBuffer whose zeroed padding lets the scanners read one byte past the end. parse_header
 * must run first: it reads the first non-blank line into column names and types. parse_rows then
 * appends rows, and when a line is cut off by the chunk end it returns need_more with the cursor
 * back at that line's start. Column storage grows to a bound and then drops its oldest rows, so
 * only the last keep_rows survive, and finish hands them to a DeviceTable sharing the same
 * buffers.
 */
#include "journal/parse.h"

#include <array>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "journal/columns.h"
#include "ground/number_text.h"
#include "ground/utf8.h"

namespace nh3::journal {

using namespace nh3::ground;
using namespace nh3::tables;

namespace {

constexpr bool is_line_end(char c) { return c == '\n' || c == '\r'; }
constexpr bool ends_field(char c) { return c == ',' || c == '\n' || c == '\r'; }

// Bytes that stop the scan of an unquoted field: the three terminators, NUL (maybe the end of
// the bytes) and every non-ASCII byte (to be checked as UTF-8).
constexpr std::array<bool, 256> kStops = [] {
  std::array<bool, 256> t{};
  t[static_cast<unsigned char>(',')] = t[static_cast<unsigned char>('\n')] = t[static_cast<unsigned char>('\r')] = true;
  t[0] = true;
  for (int c = 0x80; c < 0x100; ++c) t[static_cast<std::size_t>(c)] = true;
  return t;
}();

// Reads the bytes eight at a time. ORing the words keeps any set high bit, so a single mask test
// at the end tells whether some byte is 0x80 or above; memcpy avoids unaligned reads.
bool all_ascii(const char* p, std::size_t n) {
  std::uint64_t any = 0;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    any |= w;
  }
  for (; i < n; ++i) any |= static_cast<unsigned char>(p[i]);
  return (any & 0x8080808080808080ull) == 0;
}

// Scans an unquoted run at q up to its terminator (or e), checking UTF-8.
ParseStatus scan_unquoted(const char*& q, const char* e, bool at_eof) {
  for (;;) {
    const auto c = static_cast<unsigned char>(*q);
    if (!kStops[c]) {
      ++q;
      continue;
    }
    if (c < 0x80) {
      if (c != 0 || q == e) break;  // a terminator, or the end of the bytes
      ++q;                          // a NUL byte inside the data
      continue;
    }
    const std::size_t n = utf8_sequence_length(std::string_view(q, static_cast<std::size_t>(e - q)));
    // The next chunk may complete a sequence that the data cuts short. With fewer than four bytes
    // left and more input to come the answer is need_more; otherwise the bytes are invalid UTF-8.
    if (n == 0) return (!at_eof && e - q < 4) ? ParseStatus::need_more : ParseStatus::failed;
    q += n;
  }
  // An unquoted run that reaches the end of a chunk may continue in the next one, so it counts as
  // done only at end of input.
  if (q == e && !at_eof) return ParseStatus::need_more;
  return ParseStatus::done;
}

}  // namespace

ColumnType journal_column_type(std::string_view name) {
  // For example "t_pc" is a time column, "freq_hz" a number column and "deviceId" a text column. A
  // renamed duplicate such as "ts_ms.1" is text, because the type is looked up by the unique name.
  if (name == "t_pc" || name == "t_meas") return ColumnType::time;
  for (std::string_view n : kNumericColumns)
    if (n == name) return ColumnType::number;
  return ColumnType::text;
}

std::vector<ColumnInfo> header_columns(const std::vector<std::string>& names) {
  std::vector<ColumnInfo> infos;
  infos.reserve(names.size());
  std::unordered_set<std::string> taken;
  // Per name, the suffix to try first: every smaller one is taken, and names are never freed.
  std::unordered_map<std::string, int> next_suffix;
  for (const auto& name : names) {
    std::string unique = name;
    // For example x, x, x become x, x.1, x.2, while x.1, x, x become x.1, x, x.2, because a
    // generated name must not clash with a real one either.
    if (taken.contains(unique)) {
      int& k = next_suffix.try_emplace(name, 1).first->second;
      do unique = name + "." + std::to_string(k++);
      while (taken.contains(unique));
    }
    taken.insert(unique);
    infos.push_back({unique, journal_column_type(unique)});
  }
  return infos;
}

// ---- buffer ----

ParseBuffer::ParseBuffer(std::string_view bytes) {
  std::memcpy(reserve(bytes.size()), bytes.data(), bytes.size());
  grew(bytes.size());
}

char* ParseBuffer::reserve(std::size_t n) {
  // Grows only when n exceeds the capacity. make_unique_for_overwrite leaves the bytes
  // uninitialized, so the padding after the data is zeroed here; that padding is the NUL the
  // scanners meet at the end.
  if (n > capacity) {
    n += n / 4;  // room for the rest of a line carried over to the next chunk
    auto bigger = std::make_unique_for_overwrite<char[]>(n + kParsePadding);
    if (size) std::memcpy(bigger.get(), data.get(), size);
    data = std::move(bigger);
    capacity = n;
    std::memset(data.get() + size, 0, kParsePadding);
  }
  return data.get() + size;
}

void ParseBuffer::grew(std::size_t written) {
  size += written;
  // Every change of size zeroes the padding again, so a NUL always follows the last byte.
  std::memset(data.get() + size, 0, kParsePadding);
}

void ParseBuffer::drop_front(std::size_t n) {
  // Moves the unconsumed tail to the front: 10 bytes with n = 4 leave the last 6 at offset 0.
  std::memmove(data.get(), data.get() + n, size - n);
  size -= n;
  std::memset(data.get() + size, 0, kParsePadding);
}

// ---- column builders ----

struct JournalParser::Column {
  ColumnType type;
  // Shared so that finish can hand the same storage to the table. Only the buffer of the column's
  // own type is ever allocated.
  std::shared_ptr<ColumnBuffer<double>> numbers;
  std::shared_ptr<ColumnBuffer<LocalTime>> times;
  std::shared_ptr<ColumnBuffer<std::uint32_t>> codes;
  std::shared_ptr<std::vector<std::string>> dictionary;
  double* num = nullptr;  // the data of the buffer of the column's type
  LocalTime* tim = nullptr;
  std::uint32_t* cod = nullptr;
  std::uint32_t last_code = 0;
  // Codes of up to eight recently added texts, searched after last_code; once all eight slots are
  // full, slot last_code % 8 is overwritten.
  std::array<std::uint32_t, 8> recent{};
  std::size_t recent_count = 0;
  std::size_t compact_at = 1024;  // dictionary size that makes the next compaction

  void put_number(std::size_t row, double v) { num[row] = v; }
  void put_time(std::size_t row, LocalTime t) { tim[row] = t; }
  void put_text(std::size_t row, std::string_view s) {
    // Compaction runs before this row's code is written, so rows [0, row) are exactly the rows
    // that hold codes.
    if (dictionary->size() >= compact_at) compact(row);
    cod[row] = intern(s);
  }
  void put_missing(std::size_t row) {
    switch (type) {
      case ColumnType::number: put_number(row, kNoNumber); break;
      case ColumnType::time: put_time(row, kNoTime); break;
      case ColumnType::text: put_text(row, {}); break;
    }
  }

  // Journal texts repeat (device id, source tag): look at the last few distinct ones first.
  std::uint32_t intern(std::string_view s) {
    auto& dict = *dictionary;
    if (last_code < dict.size() && dict[last_code] == s) return last_code;
    for (std::size_t i = 0; i < recent_count; ++i)
      if (dict[recent[i]] == s) return last_code = recent[i];
    // A text outside the last few distinct ones is appended again, even if the dictionary already
    // holds it; compaction later drops the entries no kept row uses.
    dict.emplace_back(s);
    last_code = static_cast<std::uint32_t>(dict.size() - 1);
    // For example, with all eight slots full, a new text given code 13 replaces slot 5.
    recent[recent_count < recent.size() ? recent_count++ : last_code % recent.size()] = last_code;
    return last_code;
  }

  // Keeps only the texts of rows [0, rows), which are recoded. The next compaction waits until
  // as many texts again have been added, so each text costs a bounded share of the work.
  void compact(std::size_t rows) {
    const auto& dict = *dictionary;
    auto kept = std::make_shared<std::vector<std::string>>();
    // remap holds the new code of each old code and stays UINT32_MAX until a row uses that code.
    // Texts are moved out of the old dictionary, which is then replaced.
    std::vector<std::uint32_t> remap(dict.size(), UINT32_MAX);
    for (std::size_t i = 0; i < rows; ++i) {
      std::uint32_t& r = remap[cod[i]];
      if (r == UINT32_MAX) {
        r = static_cast<std::uint32_t>(kept->size());
        kept->push_back(std::move((*dictionary)[cod[i]]));
      }
      cod[i] = r;
    }
    dictionary = std::move(kept);
    last_code = 0;
    recent_count = 0;
    // For example, 300 kept texts put the next compaction at 1624 entries.
    compact_at = 2 * dictionary->size() + 1024;
  }
};

namespace {
template <class T>
void grow(std::shared_ptr<ColumnBuffer<T>>& buffer, std::size_t rows, std::size_t capacity) {
  // Only the first rows values are copied into the new buffer; the old pointer is let go here.
  auto bigger = std::make_shared<ColumnBuffer<T>>(capacity);
  if (buffer && rows) std::memcpy(bigger->data, buffer->data, rows * sizeof(T));
  buffer = std::move(bigger);
}
template <class T>
void drop_front(const std::shared_ptr<ColumnBuffer<T>>& buffer, std::size_t from, std::size_t n) {
  // Moves rows [from, from + n) to the start; the two ranges may overlap, hence memmove.
  std::memmove(buffer->data, buffer->data + from, n * sizeof(T));
}
}  // namespace

// The bound keep_rows + keep_rows / 4 + 1 means each drop in make_room discards keep_rows / 4 + 1
// rows, so the moving cost per row stays bounded; the + 1 keeps that count above zero for small
// keeps. For example, keep_rows 1000 gives a bound of 1251, and each drop discards 251 rows.
JournalParser::JournalParser(std::size_t keep_rows)
    : keep_(keep_rows), max_capacity_(keep_rows + keep_rows / 4 + 1) {}
JournalParser::~JournalParser() = default;
JournalParser::JournalParser(JournalParser&&) noexcept = default;
JournalParser& JournalParser::operator=(JournalParser&&) noexcept = default;

// No buffers are allocated here. rows_ and capacity_ return to zero, so the first row calls
// make_room. This is called again after finish, which leaves no columns behind.
void JournalParser::set_columns(std::vector<ColumnInfo> s, std::size_t fields) {
  infos = std::move(s);
  header_fields = fields;
  columns_.clear();
  for (const auto& info : infos) {
    Column c;
    c.type = info.type;
    if (info.type == ColumnType::text) c.dictionary = std::make_shared<std::vector<std::string>>();
    columns_.push_back(std::move(c));
  }
  rows_ = capacity_ = 0;
}

void JournalParser::reserve(std::size_t rows) {
  // For example, with keep_rows 1000 (bound 1251), reserve(5) gives 16 rows and reserve(2000)
  // gives 1251.
  const std::size_t target = std::min(std::max(rows, std::size_t{16}), max_capacity_);
  if (target <= capacity_) return;
  // Existing rows are copied into the new buffers and the raw data pointers are refreshed, because
  // the old buffers are let go.
  for (auto& c : columns_) switch (c.type) {
      case ColumnType::number:
        grow(c.numbers, rows_, target);
        c.num = c.numbers->data;
        break;
      case ColumnType::time:
        grow(c.times, rows_, target);
        c.tim = c.times->data;
        break;
      case ColumnType::text:
        grow(c.codes, rows_, target);
        c.cod = c.codes->data;
        break;
    }
  capacity_ = target;
}

void JournalParser::make_room() {
  if (capacity_ < max_capacity_) {
    // Capacity doubles from 64 (64, 128, 256, …) and reserve clamps each step to the bound.
    reserve(std::max(capacity_ * 2, std::size_t{64}));
    return;
  }
  // Full at the bound: only the last keep_ rows can still be wanted.
  const std::size_t from = rows_ - keep_;
  for (auto& c : columns_) switch (c.type) {
      case ColumnType::number: drop_front(c.numbers, from, keep_); break;
      case ColumnType::time: drop_front(c.times, from, keep_); break;
      case ColumnType::text: drop_front(c.codes, from, keep_); break;
    }
  rows_ = keep_;
}

DeviceTable JournalParser::finish() {
  // For example, 1200 rows read with keep_rows 1000 give a table over rows 200..1199 of the shared
  // buffers.
  const std::size_t kept = std::min(rows_, keep_);
  const std::size_t first = rows_ - kept;
  DeviceTable t(kept);
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    Column& c = columns_[i];
    switch (c.type) {
      case ColumnType::number:
        // A column that never got a row still gets a one-value buffer, so every column of the
        // table has storage.
        if (!c.numbers) grow(c.numbers, 0, 1);
        // used counts every row written, including those before first.
        c.numbers->used.store(rows_);
        t.set(infos[i].name, NumberColumn(c.numbers, first, kept));
        break;
      case ColumnType::time:
        if (!c.times) grow(c.times, 0, 1);
        c.times->used.store(rows_);
        t.set(infos[i].name, TimeColumn(c.times, first, kept));
        break;
      case ColumnType::text:
        if (!c.codes) grow(c.codes, 0, 1);
        c.codes->used.store(rows_);
        t.set(infos[i].name, TextColumn(Values<std::uint32_t>(c.codes, first, kept), std::move(c.dictionary)));
        break;
    }
  }
  // The columns have been handed over, so set_columns must run before any more rows are parsed.
  columns_.clear();
  return t;
}

// ---- fields ----

ParseStatus JournalParser::extract(const char*& p, const char* e, bool at_eof, std::string_view& out) {
  // An unquoted field is returned as a view into the bytes. A quoted one is unescaped into
  // scratch_, so out stays valid only until the next extract.
  if (p == e || *p != '"') {
    const char* q = p;
    const ParseStatus s = scan_unquoted(q, e, at_eof);
    if (s != ParseStatus::done) return s;
    out = std::string_view(p, static_cast<std::size_t>(q - p));
    p = q;
    return ParseStatus::done;
  }
  scratch_.clear();
  const char* q = p + 1;
  // The closing quote is looked for within kMaxQuotedFieldBytes of the opening one only.
  const char* const limit = static_cast<std::size_t>(e - p) > kMaxQuotedFieldBytes ? p + kMaxQuotedFieldBytes : e;
  bool over_line_end = false;
  for (;;) {
    const auto* quote =
        q < limit ? static_cast<const char*>(std::memchr(q, '"', static_cast<std::size_t>(limit - q))) : nullptr;
    if (!quote) {
      if (limit != e) return ParseStatus::stray_quote;
      return at_eof ? ParseStatus::open_quote : ParseStatus::need_more;
    }
    const auto n = static_cast<std::size_t>(quote - q);
    // Each run between quotes is checked as UTF-8; the word-wise ASCII test spares plain text the
    // full check.
    if (!all_ascii(q, n) && !is_valid_utf8(std::string_view(q, n))) return ParseStatus::failed;
    over_line_end = over_line_end || std::memchr(q, '\n', n) || std::memchr(q, '\r', n);
    scratch_.append(q, n);
    if (quote + 1 == e) {
      if (!at_eof) return ParseStatus::need_more;  // "" or the closing quote: the next byte tells
      q = e;
      break;
    }
    // A doubled quote stands for one quote character: "a""b" gives a"b.
    if (quote[1] == '"') {
      scratch_.push_back('"');
      q = quote + 2;
      continue;
    }
    // A field over several lines is meant only when it closes where a field ends.
    if (over_line_end && !ends_field(quote[1])) return ParseStatus::stray_quote;
    q = quote + 1;
    break;
  }
  // Bytes after the closing quote, up to the terminator, are kept too: "ab"cd reads as abcd.
  const char* rest = q;
  const ParseStatus s = scan_unquoted(q, e, at_eof);
  if (s != ParseStatus::done) return s;
  scratch_.append(rest, static_cast<std::size_t>(q - rest));
  out = scratch_;
  p = q;
  return ParseStatus::done;
}

ParseStatus JournalParser::field(Column& col, const char*& p, const char* e, bool at_eof) {
  const std::size_t row = rows_;
  const char c = *p;
  // An empty field stores the column's missing value. An empty field at the end of a chunk waits,
  // since more bytes may follow.
  if (ends_field(c) || p == e) {
    if (p == e && !at_eof) return ParseStatus::need_more;
    col.put_missing(row);
    return ParseStatus::done;
  }
  switch (col.type) {
    case ColumnType::number: {
      double v;
      const char* stop;
      if (parse_plain_number_fast(p, v, stop)) {
        if (ends_field(*stop)) {
          col.put_number(row, v);
          p = stop;
          return ParseStatus::done;
        }
        // A number that reaches the end of the chunk may have more digits in the next one, hence
        // need_more before end of input.
        if (stop == e) {
          if (!at_eof) return ParseStatus::need_more;
          col.put_number(row, v);
          p = stop;
          return ParseStatus::done;
        }
      }
      // Anything the fast parser rejects, quoted or not, is extracted and converted by
      // parse_number_text.
      std::string_view text;
      const ParseStatus s = extract(p, e, at_eof, text);
      if (s == ParseStatus::done) col.put_number(row, parse_number_text(text));
      return s;
    }
    case ColumnType::time: {
      LocalTime t;
      // The fast time form is exactly 23 bytes. Any other text falls back to parse_local_time, and
      // a time it cannot read becomes kNoTime.
      if (e - p >= 23 && parse_journal_time(p, t, date_memo_)) {
        const char* stop = p + 23;
        if (stop == e && !at_eof) return ParseStatus::need_more;
        if (stop == e || ends_field(*stop)) {
          col.put_time(row, t);
          p = stop;
          return ParseStatus::done;
        }
      }
      std::string_view text;
      const ParseStatus s = extract(p, e, at_eof, text);
      if (s == ParseStatus::done) col.put_time(row, parse_local_time(text).value_or(kNoTime));
      return s;
    }
    case ColumnType::text: {
      std::string_view text;
      const ParseStatus s = extract(p, e, at_eof, text);
      if (s == ParseStatus::done) col.put_text(row, text);
      return s;
    }
  }
  return ParseStatus::failed;
}

// fields counts every field read, so the caller can compare the line with the header. Stray or
// open quotes are passed back with p still at that quote.
ParseStatus JournalParser::skip_rest_of_line(const char*& p, const char* e, bool at_eof, std::size_t& fields) {
  for (;;) {
    std::string_view ignored;
    const ParseStatus s = extract(p, e, at_eof, ignored);
    if (s != ParseStatus::done) return s;
    ++fields;
    if (p == e || is_line_end(*p)) return ParseStatus::done;
    ++p;  // the comma
  }
}

// ---- lines ----

namespace {
// At a line start: a blank line is skipped (true), with p past its line end or at e.
// need_more when only spaces and tabs reach e before the end of the bytes.
bool skip_blank_line(const char*& p, const char* e, bool at_eof, bool& need_more) {
  need_more = false;
  const char* q = p;
  while (q < e && (*q == ' ' || *q == '\t')) ++q;
  // For example, "  \n" is skipped with p after the line end, while "  " reaching the chunk end
  // asks for more unless input has ended.
  if (q == e) {
    // Nothing at all before e is not a blank line here; the caller handles that case.
    if (q == p) return false;
    if (!at_eof) {
      need_more = true;
      return false;
    }
    p = e;
    return true;
  }
  if (!is_line_end(*q)) return false;
  p = q + 1;
  return true;
}
}  // namespace

ParseStatus JournalParser::parse_header(const char*& p, const char* e, bool at_eof) {
  const char* q = p;
  for (;;) {
    // No non-blank line before end of input means there is no header.
    if (q == e) return at_eof ? ParseStatus::failed : ParseStatus::need_more;
    bool more = false;
    if (skip_blank_line(q, e, at_eof, more)) continue;
    if (more) return ParseStatus::need_more;
    break;
  }
  std::vector<std::string> names;
  std::size_t fields = 0;
  for (;;) {
    std::string_view name;
    const ParseStatus s = extract(q, e, at_eof, name);
    // A header whose quotes do not close is not repaired; the journal is rejected.
    if (s == ParseStatus::stray_quote || s == ParseStatus::open_quote) return ParseStatus::failed;
    if (s != ParseStatus::done) return s;
    // Names beyond kMaxJournalColumns are dropped, but fields still counts them, so rows of that
    // full width are accepted.
    if (++fields <= kMaxJournalColumns) names.emplace_back(name);
    if (q == e || is_line_end(*q)) break;
    ++q;
  }
  // Only one line-end byte is consumed here. The LF of a CRLF is left to parse_rows, which skips
  // it as an empty line end.
  header_ended = q != e;
  if (header_ended) ++q;
  p = q;
  complete = q;
  set_columns(header_columns(names), fields);
  return ParseStatus::done;
}

ParseStatus JournalParser::parse_rows(const char*& cursor, const char* e, bool at_eof) {
  const char* p = cursor;
  // complete marks the end of the last line known to be whole, and rows_complete_ counts the rows
  // read up to it; both stand still while open_lines_ is set.
  complete = p;
  const std::size_t ncols = columns_.size();
  while (p != e) {
    const char* line = p;
    // A bare CR or LF, such as the second byte of a CRLF, is skipped as an empty line.
    if (is_line_end(*p)) {
      cursor = ++p;
      if (!open_lines_) {
        complete = p;
        rows_complete_ = rows_parsed_;
      }
      continue;
    }
    if (*p == ' ' || *p == '\t') {
      bool more = false;
      if (skip_blank_line(p, e, at_eof, more)) {
        // A blank line counts as complete only when a line end closed it; spaces alone at the end
        // of input do not.
        if (!open_lines_ && (p != e || is_line_end(p[-1]))) {
          complete = p;
          rows_complete_ = rows_parsed_;
        }
        cursor = p;
        continue;
      }
      if (more) return ParseStatus::need_more;
    }
    // Row rows_ needs a free slot before anything is written to it; make_room may grow the buffers
    // or drop the oldest rows.
    if (rows_ == capacity_) make_room();
    std::size_t col = 0;
    bool past_kept = false;
    ParseStatus stray = ParseStatus::done;
    for (;;) {
      // The journal writer's own forms are read inline; everything else by field().
      Column& c = columns_[col];
      bool read = false;
      if (c.type == ColumnType::number) {
        double v;
        const char* stop;
        // ends_field(*stop) is false at e, where the padding NUL sits, so a number touching the
        // chunk end goes to field(), which can wait for more bytes.
        if (parse_plain_number_fast(p, v, stop) && ends_field(*stop)) {
          c.num[rows_] = v;
          p = stop;
          read = true;
        }
      } else if (c.type == ColumnType::time) {
        LocalTime t;
        if (e - p >= 23 && parse_journal_time(p, t, date_memo_) && ends_field(p[23])) {
          c.tim[rows_] = t;
          p += 23;
          read = true;
        }
      }
      if (!read) {
        const ParseStatus s = field(c, p, e, at_eof);
        if (s == ParseStatus::stray_quote || s == ParseStatus::open_quote) {
          stray = s;  // p is still at the quote that opened the field
          break;
        }
        // Any other status rewinds to the line start. Values already written to row rows_ are
        // overwritten when the line is read again.
        if (s != ParseStatus::done) {
          cursor = line;
          return s;
        }
      }
      ++col;
      if (p == e || *p != ',') break;
      ++p;
      // A comma after the last kept column means the line has more fields than there are columns.
      if (col == ncols) {
        past_kept = true;
        break;
      }
    }
    bool too_many = false;
    if (past_kept) {
      // Fields beyond the kept columns: read over, and counted against the header's.
      std::size_t fields = col;
      const ParseStatus s = skip_rest_of_line(p, e, at_eof, fields);
      if (s != ParseStatus::done && s != ParseStatus::stray_quote && s != ParseStatus::open_quote) {
        cursor = line;
        return s;
      }
      stray = s;
      // A line with more fields than the header is dropped; a line with fewer is filled out below.
      too_many = fields > header_fields;
    }
    if (stray != ParseStatus::done) {
      // Drop the line where the field began: read on after the first line end past its quote.
      const char* end_of_line = p;
      while (end_of_line != e && !is_line_end(*end_of_line)) ++end_of_line;
      // The dropped line's end is not in these bytes yet, so the whole line is read again with the
      // next chunk.
      if (end_of_line == e && !at_eof) {
        cursor = line;
        return ParseStatus::need_more;
      }
      p = end_of_line;
      if (stray == ParseStatus::open_quote && !open_lines_) {
        // The quote may yet close: the rows so far are complete, those from here on are not.
        before_open_ = finish();
        // Rows parsed from here on go into fresh columns with the same layout, kept apart from
        // before_open_.
        set_columns(infos, header_fields);
        open_lines_ = true;
      }
    } else if (!too_many) {
      // Short lines get missing values in their remaining columns: 3 fields out of 18 leave 15
      // missing.
      for (; col < ncols; ++col) columns_[col].put_missing(rows_);
      ++rows_;
      ++rows_parsed_;
    }
    if (p != e) {
      ++p;  // the line end
      if (!open_lines_) {
        complete = p;
        rows_complete_ = rows_parsed_;
      }
    }
    cursor = p;
  }
  cursor = p;
  return ParseStatus::done;
}

}  // namespace nh3::journal
