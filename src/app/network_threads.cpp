#include "app/network_threads.h"

#include <iostream>
#include <thread>

#include "app/console.h"
#include "intake/tcp_listener.h"
#include "intake/udp_discovery.h"
#include "intake/ws_listener.h"

namespace nh3 {

namespace {
void start_background(void (*body)(), const char* name) {
  try {
    std::thread([body, name] {
      try {
        body();
      } catch (const std::exception& e) {
        std::cerr << name << " stopped: " << e.what() << std::endl;
      }
    }).detach();
  } catch (const std::exception& e) {
    std::cerr << name << " could not start: " << e.what() << std::endl;
  }
}
}  // namespace

void start_network_threads() {
  start_background(udp_discovery_thread, "UDP discovery");
  start_background(tcp_server_thread, "TCP listener");
  start_background(ws_server_thread, "WebSocket listener");
  console_line("[BROKER] Threads réseau lancés (UDP/TCP/WS).");
}

}  // namespace nh3
