// The device view: eight time charts of one device over the live window, built anew from its
// journal at every tick; nothing is kept between calls.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "tables/device_table.h"
#include "dashboard/chart_figure.h"

namespace nh3::dashboard {

struct ChartSpec {
  std::string_view column;
  std::string_view title;
  std::string_view y_title;
};

// In layout order: left to right, then top to bottom.
inline constexpr std::array<ChartSpec, 8> kDeviceCharts = {{
    {"nh3_kal", "NH₃ (corr. humidité) (ppb)", "ppb"},
    {"nh3_der", "NH₃ (corr. dérive) (ppb)", "ppb"},
    {"r2_raw", "Rcap brut (Ω)", "Ω"},
    {"r2_kal", "Rcap corr. humidité (Ω)", "Ω"},
    {"r2_der", "Rcap corr. dérive (Ω)", "Ω"},
    {"freq_hz", "Fréquence oscillateur (Hz)", "Hz"},
    {"t_c", "Température (°C)", "°C"},
    {"rh_pct", "Humidité relative (%RH)", "%RH"},
}};

inline constexpr std::string_view kTimeAxisTitle = "Heure (mesure)";

// One chart of `column` against "t_meas" over every row, missing values passed on as gaps; the
// note "Aucune donnée" instead of a line when there are no rows, no such column, or no value.
ChartFigure one_device_fig(const tables::DeviceTable& rows, std::string_view column, std::string_view title,
                           std::string_view y_title);

// The device's shaped rows cut to tables::kMaxTracePoints by thinning_positions when there are more.
tables::DeviceTable thin_device_rows(const tables::DeviceTable& rows);

}  // namespace nh3::dashboard
