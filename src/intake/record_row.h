// The single road by which a telemetry record becomes a row of its device's live journal,
// data_dir/live_{device id}.csv. File layout: docs/file-formats.md.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "ground/json.h"

namespace nh3::intake {

// The device id of a record in its file-name-safe form ("ESP32_UNKNOWN" without "deviceId").
// Throws std::invalid_argument when the record is not a JSON object.
std::string record_device_id(const ground::JsonValue& record);

// One journal row, line end included, written by the journal's row writer: a text value holding
// a comma, a quote, CR or LF is quoted, so that it stays one field of one row.
std::string build_live_row(const std::string& device_id, const std::string& t_pc, const std::string& t_meas,
                           std::string_view src, const ground::JsonValue& record);

// Takes up one record from a listener ("tcp" or "ws"): journals it in data_dir, prints the
// [NET WRITE] line and stamps the network activity and the last-record time. Throws (for the
// listener to report) when the record is not an object, when the journal header cannot be tested
// or written, or when the measurement time cannot be represented; nothing is then written or
// stamped. A failed append is no error: it prints the FAIL line.
void journal_record(const std::filesystem::path& data_dir, const ground::JsonValue& record, std::string_view src);

// Ensures the journal's header, appends the row and prints the [NET WRITE] line.
void append_live_row(const std::filesystem::path& data_dir, const std::string& device_id, const std::string& t_pc,
                     const std::string& t_meas, std::string_view src, const ground::JsonValue& record);

}  // namespace nh3::intake
