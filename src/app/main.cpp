// nh3-station: the PC-side station of the NH3 sensor boards. Start-up order: configuration,
// page description, browser timer, activity stamp, listeners, banner, then the dashboard
// serves on the main thread until the process is stopped.
#include <chrono>
#include <exception>
#include <iostream>
#include <thread>

#include "app/config.h"
#include "app/network_threads.h"
#include "dashboard/http_server.h"
#include "dashboard/page_description.h"
#include "dashboard/page_handler.h"
#include "ground/console.h"
#include "ground/platform.h"
#include "intake/broker_state.h"

int main() {
  using namespace nh3;
  ground::prepare_console();
  ground::keep_freed_memory_for_reuse();
  // Lives until the process ends: the listener threads and the dashboard hold references to it.
  static dashboard::DashboardContext context;
  try {
    context.config = app::read_station_config();
  } catch (const std::exception& e) {
    std::cerr << "nh3-station: cannot start: " << e.what() << std::endl;
    return 2;
  }
  const ground::StationConfig& config = context.config;
  context.broker_text = intake::broker_status_text;
  context.age_of_last_nh3 = intake::age_of_last_nh3;
  context.page_html = dashboard::build_page_html(context);

  const std::string url = "http://127.0.0.1:" + std::to_string(config.dash_port);
  try {
    std::thread([url] {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      ground::open_in_browser(url);
    }).detach();
  } catch (...) {
    // No timer thread: the dashboard can still be opened by hand.
  }

  intake::mark_network_activity();
  app::start_network_threads(config);

  ground::console_line("[APP] APP_ROOT=" + ground::utf8_from_path(config.app_root));
  ground::console_line("[APP] DATA_DIR=" + ground::utf8_from_path(config.data_dir));
  ground::console_line("[APP] WS_PORT=" + std::to_string(config.ws_port) + "  TCP_PORT=" +
                       std::to_string(config.tcp_port) + "  DISC_PORT=" + std::to_string(config.disc_port));
  ground::console_line("[APP] Si tu vois '[WS] FAILED to start', c'est souvent le port 80 (droits admin).");

  try {
    dashboard::serve_http(config.dash_port, [](const dashboard::HttpRequest& request) {
      return dashboard::handle_dashboard_request(context, request);
    });
  } catch (const std::exception& e) {
    std::cerr << "nh3-station: " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
