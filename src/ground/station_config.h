// The station's settings, fixed once at start by app (before any other thread exists) and handed
// down by value or const reference: nothing below app reads the environment or keeps settings
// of its own.
#pragma once

#include <filesystem>

namespace nh3::ground {

struct StationConfig {
  std::filesystem::path app_root;  // folder of the executable, absolute, links resolved
  std::filesystem::path data_dir;  // app_root/data: the live journals, absolute, links resolved
  // Ports as read; no range test is made here (a listener fails to open an impossible port).
  long long dash_port = 8065;   // DASH_PORT
  long long ws_port = 80;       // WS_PORT
  long long tcp_port = 7000;    // TCP_PORT
  long long disc_port = 50000;  // DISC_PORT
};

}  // namespace nh3::ground
