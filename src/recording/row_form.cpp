/*
 * Turns rows of a device table into CSV fields. The constructor resolves each requested field once
 * to a column of the requested kind, converting a column of another type or marking it missing.
 * write then emits one row's fields through the row writer in field order. fixed_field_bytes_max
 * bounds a row's non-text bytes for reserving output space.
 */
#include "recording/row_form.h"

#include <cmath>

#include "ground/local_time.h"
#include "ground/number_text.h"
#include "journal/format.h"

namespace nh3::recording {

using namespace nh3::ground;
using namespace nh3::journal;
using namespace nh3::tables;

// Each field becomes one entry of sources_ in field order, so the fields that write emits line up
// with the header; a column absent from the table becomes Missing and writes empty.
RowForm::RowForm(const DeviceTable& table, std::span<const FieldSource> fields) {
  const std::size_t n = table.rows();
  for (const FieldSource& f : fields) {
    const NamedColumn* c = table.find(f.column);
    if (!c) {
      sources_.emplace_back(Missing{});
    } else if (f.kind == FieldKind::time) {
      const TimeColumn* t = table.time(f.column);
      // A time column of the table is used as it stands; a text or number column under that name
      // is converted once for all n rows here, so write never parses.
      sources_.emplace_back(t ? *t : as_times(*c, n));
    } else if (f.kind == FieldKind::number) {
      const NumberColumn* v = table.number(f.column);
      sources_.emplace_back(v ? *v : as_numbers(*c, n));
    } else if (const TextColumn* s = table.text(f.column)) {
      sources_.emplace_back(*s);
    } else {
      sources_.emplace_back(Missing{});  // the journals' text columns are texts
    }
  }
}

void RowForm::write(journal::RowWriter& row, std::size_t r) const {
  for (const Source& source : sources_) {
    if (const auto* t = std::get_if<TimeColumn>(&source)) {
      const LocalTime time = (*t)[r];
      // Missing times, and times that is_representable rejects, give an empty field.
      if (is_missing(time) || !is_representable(time)) {
        row.field({});
      } else {
        char text[kIsoExactMax];
        // write_iso_exact returns the end of what it wrote; the difference from text is the
        // field's length.
        row.field(std::string_view(text, static_cast<std::size_t>(write_iso_exact(time, text) - text)));
      }
    } else if (const auto* v = std::get_if<NumberColumn>(&source)) {
      const double value = (*v)[r];
      char text[kDoubleShortestMax];
      row.field(std::isnan(value) ? std::string_view()
                                  : std::string_view(text, static_cast<std::size_t>(write_double_shortest(value, text) - text)));
    } else if (const auto* s = std::get_if<TextColumn>(&source)) {
      row.field((*s)[r]);
    } else {
      row.field({});
    }
  }
  row.end_row();
}

std::size_t fixed_field_bytes_max(std::span<const FieldSource> fields) {
  // A shortest double takes at most 24 bytes ("-2.2250738585072014e-308"), a time kIsoExactMax.
  std::size_t bytes = ground::kLineEnd.size();
  // Each field counts one separator byte plus its longest text; text fields are counted as 24 too.
  // Example: 2 time and 15 other fields give kLineEnd.size() + 2 * (1 + kIsoExactMax) + 15 * 25.
  for (const FieldSource& f : fields) bytes += 1 + (f.kind == FieldKind::time ? kIsoExactMax : 24);
  return bytes;
}

}  // namespace nh3::recording
