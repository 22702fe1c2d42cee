// The station's settings, fixed once at start by app (before any other thread exists) and handed
// down by value or const reference: nothing below app reads the environment or keeps settings
// of its own.
#pragma once

#include <cstddef>
#include <filesystem>

namespace nh3::ground {

// How many connections of each kind the station holds at once (app/connection_caps.h sizes
// them by the descriptor limit); a connection beyond its cap is accepted and closed at once.
struct ConnectionCaps {
  std::size_t tcp = 4;
  std::size_t ws = 4;
  std::size_t http = 4;
};

struct StationConfig {
  std::filesystem::path app_root;  // folder of the executable, absolute, links resolved
  std::filesystem::path data_dir;  // app_root/data: the live journals, absolute, links resolved
  // Ports as read; no range test is made here (a listener fails to open an impossible port).
  long long dash_port = 8065;   // DASH_PORT
  long long ws_port = 80;       // WS_PORT
  long long tcp_port = 7000;    // TCP_PORT
  long long disc_port = 50000;  // DISC_PORT
  ConnectionCaps caps;
};

}  // namespace nh3::ground
