/*
 * Builds the downloadable view file in two steps. prepare_view loads the selected devices, cuts
 * them to the live window and clear threshold, and names the file after the selection and the
 * click. view_file_text later writes the header and every row as CSV into one string reserved at
 * its largest possible size. Without smoothing, rows follow the view table's own order, read
 * straight from a lazy table's parts. With smoothing, each device group is smoothed and written in
 * turn.
 */
#include "recording/view_file.h"

#include <algorithm>

#include "journal/reader.h"
#include "tables/view_filters.h"
#include "ground/local_time.h"
#include "journal/csv_row.h"
#include "recording/recording.h"

namespace nh3::recording {

using namespace nh3::ground;
using namespace nh3::journal;
using namespace nh3::tables;

// Passed to smooth_points for each device group; the other view fields are written from the
// group's columns as smooth_points returns them.
const std::vector<std::string> kViewSmoothedColumns = {"nh3_kal", "nh3_der", "r2_raw", "r2_kal",
                                                        "r2_der",  "freq_hz", "t_c",    "rh_pct",
                                                        "p_hpa",   "vbat",    "soc"};

namespace {

// Room the text of these tables' rows can take at most: reserved at once, so the text is never
// copied while it grows. Memory not written to is never touched.
std::size_t text_bytes_max(const std::vector<DeviceTable>& tables) {
  // Slack on top of the per-row bound; the header line of kViewFields' names fits within it.
  std::size_t bytes = 256;
  const std::size_t fixed = fixed_field_bytes_max(kViewFields);
  for (const DeviceTable& t : tables) {
    std::size_t longest = 0;
    if (const TextColumn* ids = t.text("deviceId"))
      for (const auto& name : *ids->dictionary) longest = std::max(longest, name.size());
    // deviceId is the only text field. Its longest dictionary entry, counted twice plus two
    // quotes, bounds its text in every row. Example: 1000 rows with ids of at most 10 bytes add
    // 1000 * (fixed + 22).
    bytes += t.rows() * (fixed + 2 * longest + 2);
  }
  return bytes;
}

void write_header(journal::RowWriter& writer) {
  for (const FieldSource& f : kViewFields) writer.field(f.column);
  writer.end_row();
}

void write_all(journal::RowWriter& writer, const DeviceTable& table) {
  // The table's columns are looked up once here, not once per row.
  const RowForm form(table, kViewFields);
  for (std::size_t r = 0; r < table.rows(); ++r) form.write(writer, r);
}

// Rows in the table's own order (measurement time, devices interleaved), read from its parts
// when it is a lazy merge, so that the merged columns are never gathered.
void write_interleaved(journal::RowWriter& writer, const DeviceTable& table) {
  const std::vector<DeviceTable>* parts = table.pending_parts();
  // A table that is not a pending merge or stack is written in its own row order.
  if (!parts) return write_all(writer, table);
  // A stack's order is its parts one after another, so each part is written whole.
  if (table.pending_kind() == PendingKind::stack) {
    for (const DeviceTable& part : *parts) write_all(writer, part);
    return;
  }
  std::vector<RowForm> forms;
  for (const DeviceTable& part : *parts) forms.emplace_back(part, kViewFields);
  // merge_order gives the same row sequence that resolved() gathers for a merge, so the file
  // follows the table's order without building the merged columns.
  for (const RowRef& ref : merge_order(*parts)) forms[ref.part].write(writer, ref.row);
}

}  // namespace

std::string view_file_name(const std::vector<std::string>& selection, LocalTime click) {
  std::string name = "NH3_view_";
  for (std::size_t i = 0; i < selection.size(); ++i) {
    if (i) name += '-';
    name += selection[i];
  }
  return name + "_" + format_day_second_digits(click) + ".csv";
}

std::optional<PreparedView> prepare_view(const std::filesystem::path& data_dir, const std::vector<std::string>& selection, long long window_minutes,
                                         long long smoothing, std::optional<long long> clear_after_ts,
                                         LocalTime click) {
  // No selection gives no file before anything is loaded.
  if (selection.empty()) return std::nullopt;
  const std::optional<double> threshold =
      clear_after_ts ? std::optional<double>(static_cast<double>(*clear_after_ts)) : std::nullopt;
  DeviceTable rows = live_window_filter_at(load_data_multi(data_dir, distinct_names(selection)),
                                           static_cast<double>(window_minutes), threshold, click);
  // An empty window gives no file rather than a header-only one.
  if (rows.rows() == 0) return std::nullopt;
  // The file name uses the selection as given, not the distinct names that were loaded.
  return PreparedView{view_file_name(selection, click), std::move(rows), smoothing};
}

std::string view_file_text(const PreparedView& view) {
  // Smoothing over one row or fewer writes the rows unsmoothed.
  const bool smoothed = view.smoothing > 1;
  // The group tables size the reservation on both paths, and the smoothed path also writes them.
  const std::vector<DeviceTable> groups = device_group_tables(view.rows);
  std::string text;
  // Reserving the bound up front means the string never reallocates and copies its text while the
  // rows are appended.
  text.reserve(text_bytes_max(groups));
  journal::RowWriter writer(text);
  write_header(writer);
  if (!smoothed) {
    write_interleaved(writer, view.rows);
  } else {
    // One device's smoothed columns at a time.
    for (const DeviceTable& group : groups) write_all(writer, smooth_points(group, view.smoothing, kViewSmoothedColumns));
  }
  return text;
}

}  // namespace nh3::recording
