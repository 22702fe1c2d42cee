// A board's record as the JSON text it sends: one object, keys in the firmware's order, numbers
// in their shortest text. Written with RapidJSON.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "boards/board_model.h"

namespace nh3::boards {

inline constexpr std::array<std::string_view, 15> kRecordKeys = {
    "ts_ms",  "freq_hz", "r2_raw_ohm", "r2_deriv_corr_ohm", "r2_kalman_corr_ohm", "kal_a0", "kal_a1", "nh3_kal_ppb",
    "nh3_deriv_ppb", "t_c", "rh_pct", "p_hpa", "vbat", "soc", "deviceId"};
inline constexpr int kDeviceIdKey = 14;

// Appends the record's JSON object (no line end) to out. A key whose bit (1 << its index in
// kRecordKeys) is set in missing is left out.
void append_record_json(std::string& out, const std::string& device_id, const Reading& r, std::uint16_t missing = 0);

}  // namespace nh3::boards
