// nh3-station: the PC-side station of the NH3 sensor boards. Start-up order: configuration,
// page description, browser timer, activity stamp, listeners, banner, then the dashboard
// serves on the main thread until the process is stopped.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <thread>

#include "app/config.h"
#include "app/console.h"
#include "app/network_threads.h"
#include "app/platform.h"
#include "app/state.h"
#include "dashboard/http_server.h"
#include "dashboard/page_handler.h"

int main() {
  using namespace nh3;
  prepare_console();
  keep_freed_memory_for_reuse();
  CONNECTION_CAPS = connection_caps(raise_descriptor_limit());
  try {
    fix_app_root();
    fix_data_dir();
    read_port_settings();
  } catch (const std::exception& e) {
    std::cerr << "nh3-station: cannot start: " << e.what() << std::endl;
    return 2;
  }

  build_page_description();

  const std::string url = "http://127.0.0.1:" + std::to_string(PORT);
  try {
    std::thread([url] {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      open_in_browser(url);
    }).detach();
  } catch (...) {
    // No timer thread: the dashboard can still be opened by hand.
  }

  _mark_net_activity();
  start_network_threads();

  console_line("[APP] APP_ROOT=" + utf8_from_path(APP_ROOT));
  console_line("[APP] DATA_DIR=" + utf8_from_path(DATA_DIR));
  console_line("[APP] WS_PORT=" + std::to_string(WS_PORT) + "  TCP_PORT=" + std::to_string(TCP_PORT) +
               "  DISC_PORT=" + std::to_string(DISC_PORT));
  console_line("[APP] Si tu vois '[WS] FAILED to start', c'est souvent le port 80 (droits admin).");

  HttpLimits limits;
  limits.max_connections = CONNECTION_CAPS.http;
  limits.max_connections_per_address = std::max<std::size_t>(1, CONNECTION_CAPS.http / 4);
  try {
    serve_http(PORT, handle_dashboard_request, limits);
  } catch (const std::exception& e) {
    std::cerr << "nh3-station: " << e.what() << std::endl;
  }
  // The listener threads still run: returning would run the static destructors under them.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(1);
}
