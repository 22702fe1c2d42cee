// Rows of a device table as CSV text, field by field: the shared text forms of record files and
// view files (docs/file-formats.md, "Record files"):
//   time    the journal form exact to the microsecond (format_iso_exact); missing: empty
//   number  the shortest text that reads back as the same double (format_double_shortest);
//           missing (NaN): empty
//   text    as it is
// Quoting is the row writer's (RFC 4180). A table without a field's column, or with it in
// another type, gives that field in the named type where it can be read so, else empty.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tables/device_table.h"
#include "journal/csv_row.h"

namespace nh3::recording {

enum class FieldKind { time, number, text };

struct FieldSource {
  std::string_view column;  // in the device table
  FieldKind kind;
};

// One table's columns looked up once for a list of fields; writes any of its rows.
class RowForm {
 public:
  RowForm(const tables::DeviceTable& table, std::span<const FieldSource> fields);
  void write(journal::RowWriter& row, std::size_t r) const;

 private:
  struct Missing {};
  using Source = std::variant<Missing, tables::TimeColumn, tables::NumberColumn, tables::TextColumn>;
  std::vector<Source> sources_;
};

// Bytes a row of these fields can take at most, beside its text fields (whose length is the
// caller's to add, twice over plus two for quoting).
std::size_t fixed_field_bytes_max(std::span<const FieldSource> fields);

}  // namespace nh3::recording
