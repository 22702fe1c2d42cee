// The single road by which a telemetry record becomes a row of its device's live journal,
// DATA_DIR/live_{device id}.csv. File layout: docs/file-formats.md.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "intake/json.h"

namespace nh3 {

inline constexpr std::string_view LIVE_HEADER =
    "t_pc,t_meas,ts_ms,freq_hz,r2_raw_ohm,r2_deriv_corr_ohm,r2_kalman_corr_ohm,kal_a0,kal_a1,"
    "nh3_kal_ppb,nh3_deriv_ppb,t_c,rh_pct,p_hpa,vbat,soc,deviceId,src";

// The device id of a record in its file-name-safe form ("ESP32_UNKNOWN" without "deviceId").
// Throws std::invalid_argument when the record is not a JSON object.
std::string record_device_id(const JsonValue& record);

// One journal row, line end included.
std::string build_live_row(const std::string& device_id, const std::string& t_pc, const std::string& t_meas,
                           std::string_view src, const JsonValue& record);

// Takes up one record from a listener ("tcp" or "ws"): journals it, prints the [NET WRITE]
// line and stamps the network activity and the last-record time. Throws (for the listener to
// report) when the record is not an object, when the journal header cannot be tested or
// written, or when the measurement time cannot be represented; nothing is then written or
// stamped. A failed append is no error: it prints the FAIL line.
void _write_from_network(const JsonValue& record, std::string_view src);

// Writes the header line (LIVE_HEADER and the line end) to a journal that is missing or empty.
// Throws when the file cannot be tested or written.
void _ensure_live_header(const std::filesystem::path& path);

void _append_live_row(const std::string& device_id, const std::string& t_pc, const std::string& t_meas,
                      std::string_view src, const JsonValue& record);

}  // namespace nh3
