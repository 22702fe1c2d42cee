// Device tables: the rows of one journal, or of several stacked, as named columns of times,
// numbers and texts (storage in access/column.h). A table owns nothing writable: copies are
// cheap and share storage, and every change replaces a whole column.
//
// A table made of several tables, merged by "t_meas" (load_data_multi) or stacked one after the
// other, is built lazily: it knows its parts and gathers their rows the first time its columns
// are looked at (once, safe from several threads). The view filters work on the parts directly,
// so a dashboard tick over merged journals only ever copies the rows it shows.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tables/column.h"

namespace nh3::tables {

// The most rows of one journal that a device table holds: the journal reader keeps the last
// kMaxPoints rows of each journal.
inline constexpr std::size_t kMaxPoints = 200000;

enum class ColumnType { time, number, text };

struct ColumnInfo {
  std::string name;
  ColumnType type;
  bool operator==(const ColumnInfo&) const = default;
};

struct NamedColumn {
  std::string name;
  std::variant<TimeColumn, NumberColumn, TextColumn> values;

  ColumnType type() const { return static_cast<ColumnType>(values.index()); }
  std::size_t size() const;
};

// A column of any type read as n local times (a text as the time it writes, a number as no
// time) or as n numbers (a text as the number it writes, a time as no number).
TimeColumn as_times(const NamedColumn& c, std::size_t rows);
NumberColumn as_numbers(const NamedColumn& c, std::size_t rows);

struct PendingRows;
enum class PendingKind { merge, stack };

struct DeviceTable {
  DeviceTable() = default;
  // A table of n rows without columns (columns added later must have n rows).
  explicit DeviceTable(std::size_t n) : n_rows_(n) {}

  std::size_t rows() const;
  bool empty() const { return rows() == 0; }

  // Columns in table order; look-ups by name give nullptr when the table has no such column
  // or when it has another type.
  const std::vector<NamedColumn>& columns() const;
  std::vector<std::string> column_names() const;
  const NamedColumn* find(std::string_view name) const;
  bool has(std::string_view name) const { return find(name) != nullptr; }
  const TimeColumn* time(std::string_view name) const;
  const NumberColumn* number(std::string_view name) const;
  const TextColumn* text(std::string_view name) const;

  // Replaces the column of that name or adds it at the end. The first column set on a table
  // without columns and rows fixes the row count; any other must have rows() values.
  void set(std::string name, TimeColumn values);
  void set(std::string name, NumberColumn values);
  void set(std::string name, TextColumn values);
  void set(NamedColumn column);
  void remove(std::string_view name);

  // Rows [first, first + n); rows at the given positions, in that order.
  DeviceTable slice(std::size_t first, std::size_t n) const;
  DeviceTable take(std::span<const std::uint32_t> positions) const;

  // Lazy tables (see the top of this header). The columns are `columns`, in that order (a column
  // a part lacks, or has with another type, is missing in its rows). For a merge every part must
  // be ordered by "t_meas"; ties go to the earlier part.
  static DeviceTable lazy_merge(std::vector<DeviceTable> parts, std::vector<ColumnInfo> columns);
  static DeviceTable lazy_stack(std::vector<DeviceTable> parts, std::vector<ColumnInfo> columns);
  // The parts of a lazy table not yet gathered, or nullptr; its kind and columns.
  const std::vector<DeviceTable>* pending_parts() const;
  PendingKind pending_kind() const;
  const std::vector<ColumnInfo>& pending_columns() const;

 private:
  const DeviceTable& resolved() const;
  DeviceTable& materialize();

  std::vector<NamedColumn> columns_;
  std::size_t n_rows_ = 0;
  std::shared_ptr<PendingRows> pending_;
};

// Ordering key of a measurement time: missing times sort after every time.
inline std::int64_t order_key(ground::LocalTime t) {
  return is_missing(t) ? INT64_MAX : t.time_since_epoch().count();
}

// True when "t_meas" is non-decreasing with missing times only at the end.
bool is_time_ordered(const TimeColumn& t);

// The table's rows ordered by "t_meas" ascending, missing times last, equal times in table
// order. A table without rows or without a time column "t_meas" comes back as it is.
DeviceTable order_by_t_meas(const DeviceTable& table);

// Where row i of the result comes from: parts[part][row].
struct RowRef {
  std::uint32_t part;
  std::uint32_t row;
};

// The union of the parts' columns in order of first appearance, each with the type it has in
// the first part that has it.
std::vector<ColumnInfo> union_columns(const std::vector<DeviceTable>& parts);

// The rows named by refs, drawn from parts, with the given columns; rows of a part without a
// column (or with it in another type) hold missing values there.
DeviceTable gather_rows(const std::vector<DeviceTable>& parts, std::span<const RowRef> refs,
                        const std::vector<ColumnInfo>& columns);

// Where each row of the parts merged by "t_meas" comes from (each part ordered by it; ties go to
// the earlier part; a part without "t_meas" counts as all missing).
std::vector<RowRef> merge_order(const std::vector<DeviceTable>& parts);

// The parts stacked in order, or merged by "t_meas", at once, with the union of their columns.
DeviceTable stack_tables(const std::vector<DeviceTable>& parts);
DeviceTable merge_by_t_meas(const std::vector<DeviceTable>& parts);

// Device groups: the rows grouped by "deviceId" text, groups in order of first appearance, rows
// in table order within each. A table without a text column "deviceId" is one group.
struct DeviceGroups {
  std::vector<std::uint32_t> order;   // row positions, group after group
  std::vector<std::size_t> starts;    // start of each group in order, plus order.size() at the end
  bool identity = false;              // order is 0, 1, 2, ... (the table is already grouped)
};
DeviceGroups device_groups(const DeviceTable& table);

}  // namespace nh3::tables
