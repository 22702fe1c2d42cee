// Column names the reader knows: the numeric journal columns (current and older layouts) and
// the derived display columns that hide the difference between the layouts.
#pragma once

#include <array>
#include <string_view>

namespace nh3::journal {

// Converted to numbers in this order when a journal has them. "r2_offset_ohm" feeds nothing.
inline constexpr std::array<std::string_view, 17> kNumericColumns = {
    "ts_ms",          "freq_hz",     "r2_ohm",        "r2_raw_ohm", "r2_offset_ohm", "r2_corr_ohm",
    "kal_a0",         "kal_a1",      "r2_deriv_corr_ohm", "r2_kalman_corr_ohm", "nh3_kal_ppb",
    "nh3_deriv_ppb",  "t_c",         "rh_pct",        "p_hpa",      "vbat",          "soc"};

// The derived display columns, in the order they are added.
inline constexpr std::array<std::string_view, 5> kDerivedColumns = {"r2_raw", "r2_kal", "r2_der", "nh3_kal",
                                                                    "nh3_der"};

}  // namespace nh3::journal
