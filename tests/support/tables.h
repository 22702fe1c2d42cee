// Test helpers for the journal reader and view filters: the temporary data folder, file writing, and
// a comparison of device tables cell by cell (NaN equal to NaN, times and texts exact).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "ground/local_time.h"
#include "journal/reader.h"
#include "support/temp_data_dir.h"
#include "tables/device_table.h"

namespace nh3::test {

using namespace nh3::ground;
using namespace nh3::tables;
using namespace nh3::journal;

// With `append` the bytes are added at the end; otherwise the file is emptied first.
inline void write_bytes(const std::filesystem::path& path, const std::string& bytes, bool append = false) {
  std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Renders one cell for failure messages and `column_cells`. Texts are quoted so an empty text
// stays visible, and a missing time prints as a marker.
inline std::string cell_text(const NamedColumn& c, std::size_t row) {
  return std::visit(
      [&](const auto& v) -> std::string {
        using Col = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<Col, TimeColumn>)
          return is_missing(v[row]) ? "<no time>" : format_iso_ms(v[row]);
        else if constexpr (std::is_same_v<Col, NumberColumn>) {
          std::ostringstream s;
          // 17 significant digits keep two different doubles from printing alike, while 1.0 still
          // prints as "1" and NaN as "nan".
          s.precision(17);
          s << v[row];
          return s.str();
        } else
          return "\"" + std::string(v[row]) + "\"";
      },
      c.values);
}

// Same columns (names, types, order), same rows, same cells.
inline ::testing::AssertionResult same_table(const DeviceTable& a, const DeviceTable& b) {
  // Row counts are compared first, so every row index used below is valid in both tables.
  if (a.rows() != b.rows())
    return ::testing::AssertionFailure() << "rows " << a.rows() << " vs " << b.rows();
  const auto& ca = a.columns();
  const auto& cb = b.columns();
  if (ca.size() != cb.size()) return ::testing::AssertionFailure() << "columns " << ca.size() << " vs " << cb.size();
  for (std::size_t c = 0; c < ca.size(); ++c) {
    // Types are compared along with names, so the `std::get` calls below match the alternative
    // already checked in `a`.
    if (ca[c].name != cb[c].name || ca[c].type() != cb[c].type())
      return ::testing::AssertionFailure() << "column " << c << ": " << ca[c].name << " vs " << cb[c].name;
    for (std::size_t r = 0; r < a.rows(); ++r) {
      bool equal = false;
      if (const auto* x = std::get_if<NumberColumn>(&ca[c].values)) {
        const double u = (*x)[r], v = std::get<NumberColumn>(cb[c].values)[r];
        // NaN counts as equal to NaN, and `signbit` tells 0.0 apart from -0.0, which `==` alone
        // treats as equal.
        equal = (std::isnan(u) && std::isnan(v)) || (u == v && std::signbit(u) == std::signbit(v));
      } else if (const auto* t = std::get_if<TimeColumn>(&ca[c].values)) {
        equal = (*t)[r] == std::get<TimeColumn>(cb[c].values)[r];
      } else {
        equal = std::get<TextColumn>(ca[c].values)[r] == std::get<TextColumn>(cb[c].values)[r];
      }
      // Only the first differing cell is reported, with its column name and row.
      if (!equal)
        return ::testing::AssertionFailure() << "column " << ca[c].name << " row " << r << ": "
                                             << cell_text(ca[c], r) << " vs " << cell_text(cb[c], r);
    }
  }
  return ::testing::AssertionSuccess();
}

// The cells of one column as texts (times in the journal form, numbers shortest, texts quoted).
inline std::vector<std::string> column_cells(const DeviceTable& t, std::string_view name) {
  std::vector<std::string> out;
  const NamedColumn* c = t.find(name);
  // An unknown column gives an empty vector, the same result as a table with no rows.
  if (!c) return out;
  for (std::size_t r = 0; r < t.rows(); ++r) out.push_back(cell_text(*c, r));
  return out;
}

// The parse result is dereferenced directly; meant for literal times the test knows are valid.
inline LocalTime at(const char* text) { return *parse_local_time(text); }

}  // namespace nh3::test
