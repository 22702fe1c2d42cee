// The station's configuration: constants, and the values fixed once during start-up
// (before any other thread exists) and read without locks afterwards.
#pragma once

#include <filesystem>

#include "app/connection_caps.h"
#include <optional>
#include <string>
#include <string_view>

namespace nh3 {

inline constexpr std::string_view APP_TITLE = "Ulmara NH₃ — Dashboard";
inline constexpr int REFRESH_MS = 3000;
inline constexpr int STALE_S = 15;
inline constexpr int OFFLINE_S = 30;
inline constexpr std::size_t MAX_POINTS = 200000;
inline constexpr int PLOT_HEIGHT = 340;
inline constexpr std::size_t MAX_TRACE_PTS = 3000;

// Fixed by fix_app_root / fix_data_dir / read_port_settings at start; tests may set them directly.
extern std::filesystem::path APP_ROOT;  // folder of the executable, absolute, links resolved
extern std::filesystem::path DATA_DIR;  // APP_ROOT/data, absolute, links resolved
// Port settings as read; no range test is made here (a listener fails to bind an impossible port).
extern long long PORT;       // DASH_PORT, default 8065
extern long long WS_PORT;    // default 80
extern long long TCP_PORT;   // default 7000
extern long long DISC_PORT;  // default 50000
// Connections held at once, sized at start by the descriptor limit (connection_caps.h).
extern ConnectionCaps CONNECTION_CAPS;

std::filesystem::path get_base_dir();

// Reads a port text as a whole decimal number: optional sign and digits, surrounding
// ASCII white space ignored. No value for anything else ("12.5", "abc", "", "--5"), nor for a
// number too long for 64 bits.
std::optional<long long> parse_port_text(std::string_view text);

// Sets APP_ROOT to the executable's folder.
void fix_app_root();
// Sets DATA_DIR and creates it; throws std::runtime_error when it cannot be had as a folder.
void fix_data_dir();
// Reads DASH_PORT, WS_PORT, TCP_PORT and DISC_PORT in that order; throws std::runtime_error
// naming the first variable whose text is not a whole number (a set but empty variable included).
void read_port_settings();

}  // namespace nh3
