// Fixed settings of the dashboard page.
#pragma once

#include <string_view>

namespace nh3::dashboard {

inline constexpr std::string_view kAppTitle = "Ulmara NH₃ — Dashboard";
inline constexpr int kRefreshMs = 3000;  // the page's tick
inline constexpr int kStaleS = 15;       // seconds: the freshness thresholds of the overview
inline constexpr int kOfflineS = 30;
inline constexpr int kPlotHeight = 340;  // pixels per chart

}  // namespace nh3::dashboard
