// The dashboard's dark theme: nine colours, the chart colour sequence and the composite styles
// of buttons and cards. Styles are lists of CSS properties in the camel-case form in which the
// page's elements carry them ("borderRadius" is border-radius). Every border is 1px solid kBorder.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nh3::dashboard {

inline constexpr std::string_view kBg = "#0a0f1a";
inline constexpr std::string_view kPanel = "#0e1624";
inline constexpr std::string_view kBorder = "#1e2a3d";
inline constexpr std::string_view kText = "#e8edf4";
inline constexpr std::string_view kMuted = "#98a6bd";
inline constexpr std::string_view kAccent = "#4cc9f0";
inline constexpr std::string_view kOkGreen = "#38d996";
inline constexpr std::string_view kWarn = "#f59e0b";
inline constexpr std::string_view kBad = "#ff4d4f";

inline constexpr std::array<std::string_view, 10> kColorway = {
    "#4cc9f0", "#f72585", "#4361ee", "#f59e0b", "#2a9d8f", "#e92e3d", "#b5179e", "#43aa8b", "#ff6d00", "#3a86ff"};

inline constexpr std::string_view kFontFamily = "Inter,system-ui,Segoe UI,Roboto,Helvetica,Arial";

// Ordered (property, value) pairs; a property appears at most once.
using Style = std::vector<std::pair<std::string, std::string>>;

// base with each property of extra set: replaced where base has it, appended otherwise.
Style with(Style base, const Style& extra);

std::string border_1px();  // "1px solid #1e2a3d"

extern const Style kBtn;   // primary button
extern const Style kBtn2;  // secondary button
extern const Style kCard;  // panel

}  // namespace nh3::dashboard
