/*
 * Turns one network telemetry record into a CSV row appended to DATA_DIR/live_{device id}.csv.
 * _write_from_network works out the device id, the PC time and the measurement time, then hands
 * off to _append_live_row. That function writes the header if needed, builds the row from the
 * fixed column table and appends it. Only after that are the network activity and last-record
 * stamps updated. Fields are joined with commas and no quoting is applied here.
 */
#include "intake/journal_writer.h"

#include <array>
#include <stdexcept>

#include "app/config.h"
#include "app/console.h"
#include "app/file_append.h"
#include "app/local_time.h"
#include "app/platform.h"
#include "app/state.h"
#include "intake/measurement_clock.h"
#include "intake/text_form.h"

namespace nh3 {

namespace {
// Record keys of the columns ts_ms .. soc, in journal order; kal_a0/kal_a1 fall back to k_a0/k_a1.
struct Column {
  std::string_view key;
  std::string_view fallback;
};
// There are fourteen entries, one for each header column from ts_ms to soc, and they must stay in
// header order.
constexpr std::array<Column, 14> kValueColumns{{
    {"ts_ms", {}}, {"freq_hz", {}}, {"r2_raw_ohm", {}}, {"r2_deriv_corr_ohm", {}}, {"r2_kalman_corr_ohm", {}},
    {"kal_a0", "k_a0"}, {"kal_a1", "k_a1"}, {"nh3_kal_ppb", {}}, {"nh3_deriv_ppb", {}}, {"t_c", {}},
    {"rh_pct", {}}, {"p_hpa", {}}, {"vbat", {}}, {"soc", {}},
}};

// The fallback key is tried only when the primary key is absent. A present key wins even if its
// value is null. When neither key exists, nullptr goes on to text_form.
const JsonValue* lookup(const JsonValue& record, const Column& column) {
  const JsonValue* value = record.find(column.key);
  if (value == nullptr && !column.fallback.empty()) value = record.find(column.fallback);
  return value;
}

// Called once: its result is cached in the static inside _ensure_live_header.
std::string header_line() {
  std::string line(LIVE_HEADER);
  line += LINE_END;
  return line;
}
}  // namespace

std::string record_device_id(const JsonValue& record) {
  if (!record.is_object()) throw std::invalid_argument("record is not a JSON object");
  const JsonValue* id = record.find("deviceId");
  // Records without deviceId share the journal named after ESP32_UNKNOWN.
  return file_name_safe(id ? text_form(id) : std::string("ESP32_UNKNOWN"));
}

std::string build_live_row(const std::string& device_id, const std::string& t_pc, const std::string& t_meas,
                           std::string_view src, const JsonValue& record) {
  std::string row;
  row.reserve(256);
  row += t_pc;
  row += ',';
  row += t_meas;
  for (const Column& column : kValueColumns) {
    row += ',';
    // A comma is written for every column even when its key is absent, so the column positions
    // stay fixed.
    row += text_form(lookup(record, column));
  }
  row += ',';
  row += device_id;
  row += ',';
  row += src;
  row += LINE_END;
  return row;
}

void _ensure_live_header(const std::filesystem::path& path) {
  // This function-local static is built on the first call, and its initialisation is thread-safe.
  static const std::string header = header_line();
  ensure_header(path, header);
}

void _append_live_row(const std::string& device_id, const std::string& t_pc, const std::string& t_meas,
                      std::string_view src, const JsonValue& record) {
  const std::string file_name = "live_" + device_id + ".csv";
  const auto path = DATA_DIR / path_from_utf8(file_name);
  _ensure_live_header(path);
  const std::string row = build_live_row(device_id, t_pc, t_meas, src, record);
  // A failed append does not throw; it only switches the console line to FAIL.
  const bool ok = append_with_retries(path, row);
  console_line("[NET WRITE] " + file_name + (ok ? " OK -> " : " FAIL -> ") + device_id +
               " ts=" + text_form(record.find("ts_ms")));
}

void _write_from_network(const JsonValue& record, std::string_view src) {
  const std::string device_id = record_device_id(record);
  const std::string t_pc = format_iso_ms(local_now());
  // The measurement time is computed before anything is written, so a range_error here leaves the
  // journal and the stamps untouched.
  const std::string t_meas = format_iso_ms(compute_t_meas(device_id, record.find("ts_ms")));
  _append_live_row(device_id, t_pc, t_meas, src, record);
  // The stamps come after the append attempt and run even when the append failed.
  _mark_net_activity();
  _mark_last_nh3();
}

}  // namespace nh3
