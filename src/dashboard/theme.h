// The dashboard's dark theme: nine colours, the chart colour sequence and the composite styles
// of buttons and cards. Styles are lists of CSS properties in the camel-case form in which the
// page's elements carry them ("borderRadius" is border-radius). Every border is 1px solid BORDER.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nh3 {

inline constexpr std::string_view BG = "#0a0f1a";
inline constexpr std::string_view PANEL = "#0e1624";
inline constexpr std::string_view BORDER = "#1e2a3d";
inline constexpr std::string_view TEXT = "#e8edf4";
inline constexpr std::string_view MUTED = "#98a6bd";
inline constexpr std::string_view ACCENT = "#4cc9f0";
inline constexpr std::string_view OKGREEN = "#38d996";
inline constexpr std::string_view WARN = "#f59e0b";
inline constexpr std::string_view BAD = "#ff4d4f";

inline constexpr std::array<std::string_view, 10> COLORWAY = {
    "#4cc9f0", "#f72585", "#4361ee", "#f59e0b", "#2a9d8f", "#e92e3d", "#b5179e", "#43aa8b", "#ff6d00", "#3a86ff"};

inline constexpr std::string_view FONT_FAMILY = "Inter,system-ui,Segoe UI,Roboto,Helvetica,Arial";

// Ordered (property, value) pairs; a property appears at most once.
using Style = std::vector<std::pair<std::string, std::string>>;

// base with each property of extra set: replaced where base has it, appended otherwise.
Style with(Style base, const Style& extra);

std::string border_1px();  // "1px solid #1e2a3d"

extern const Style BTN;   // primary button
extern const Style BTN2;  // secondary button
extern const Style CARD;  // panel

}  // namespace nh3
