/*
 * Turns a parsed telemetry record into one row of data_dir/live_{device id}.csv. journal_record
 * resolves the device id and stamps the PC time and the measurement time. append_live_row then
 * makes sure the header exists, builds the row through journal::RowWriter from the fixed column
 * table, appends it with retries and prints the outcome. The activity and last-record stamps
 * follow. This order keeps every step that can throw ahead of the append and the stamps.
 */
#include "intake/record_row.h"

#include <array>
#include <stdexcept>

#include "ground/console.h"
#include "ground/local_time.h"
#include "ground/platform.h"
#include "intake/broker_state.h"
#include "intake/measurement_clock.h"
#include "intake/text_form.h"
#include "journal/csv_row.h"
#include "journal/format.h"
#include "journal/store.h"

namespace nh3::intake {

using namespace nh3::ground;

using ground::JsonValue;

namespace {
// Record keys of the columns ts_ms .. soc, in journal order; kal_a0/kal_a1 fall back to k_a0/k_a1.
struct Column {
  std::string_view key;
  std::string_view fallback;
};
// There are fourteen entries, in the order of the header columns from ts_ms to soc; adding a
// column means changing both.
constexpr std::array<Column, 14> kValueColumns{{
    {"ts_ms", {}}, {"freq_hz", {}}, {"r2_raw_ohm", {}}, {"r2_deriv_corr_ohm", {}}, {"r2_kalman_corr_ohm", {}},
    {"kal_a0", "k_a0"}, {"kal_a1", "k_a1"}, {"nh3_kal_ppb", {}}, {"nh3_deriv_ppb", {}}, {"t_c", {}},
    {"rh_pct", {}}, {"p_hpa", {}}, {"vbat", {}}, {"soc", {}},
}};

const JsonValue* lookup(const JsonValue& record, const Column& column) {
  const JsonValue* value = record.find(column.key);
  // The fallback applies only when the primary key is absent, not when its value is null.
  if (value == nullptr && !column.fallback.empty()) value = record.find(column.fallback);
  return value;
}
}  // namespace

std::string record_device_id(const JsonValue& record) {
  if (!record.is_object()) throw std::invalid_argument("record is not a JSON object");
  const JsonValue* id = record.find("deviceId");
  // The same safe id names the file and fills the row's deviceId field.
  return journal::file_name_safe(id ? text_form(id) : std::string("ESP32_UNKNOWN"));
}

std::string build_live_row(const std::string& device_id, const std::string& t_pc, const std::string& t_meas,
                           std::string_view src, const JsonValue& record) {
  std::string row;
  row.reserve(256);
  journal::RowWriter writer(row);
  writer.field(t_pc);
  writer.field(t_meas);
  // Every column writes a field even when its key is absent, so the field positions match the
  // header.
  for (const Column& column : kValueColumns) writer.field(text_form(lookup(record, column)));
  writer.field(device_id);
  writer.field(src);
  writer.end_row();
  return row;
}

void append_live_row(const std::filesystem::path& data_dir, const std::string& device_id, const std::string& t_pc,
                     const std::string& t_meas, std::string_view src, const JsonValue& record) {
  const std::string file_name = journal::live_file_name(device_id);
  const auto path = data_dir / ground::path_from_utf8(file_name);
  // A header failure throws before the row is built, so nothing is appended.
  journal::ensure_live_header(path);
  const std::string row = build_live_row(device_id, t_pc, t_meas, src, record);
  // A failed append shows only in the console line; journal_record still stamps the activity
  // afterwards.
  const bool ok = journal::append_with_retries(path, row);
  ground::console_line("[NET WRITE] " + file_name + (ok ? " OK -> " : " FAIL -> ") + device_id +
                       " ts=" + text_form(record.find("ts_ms")));
}

void journal_record(const std::filesystem::path& data_dir, const JsonValue& record, std::string_view src) {
  const std::string device_id = record_device_id(record);
  const std::string t_pc = ground::format_iso_ms(ground::local_now());
  // This is computed before any write, so a range_error from the clock leaves the journal and the
  // broker stamps untouched.
  const std::string t_meas = ground::format_iso_ms(compute_t_meas(device_id, record.find("ts_ms")));
  append_live_row(data_dir, device_id, t_pc, t_meas, src, record);
  mark_network_activity();
  mark_last_nh3();
}

}  // namespace nh3::intake
