/*
 * Runs each listener on its own detached thread. An error escaping a listener, or a thread that
 * cannot be created, is printed under the listener's name, and the other listeners still start.
 */
#include "app/network_threads.h"

#include <functional>
#include <iostream>
#include <thread>

#include "ground/console.h"
#include "intake/tcp_listener.h"
#include "intake/udp_discovery.h"
#include "intake/ws_listener.h"

namespace nh3::app {

namespace {
void start_background(std::function<void()> body, const char* name) {
  try {
    // name is captured as a pointer, so its text must outlive the thread; the callers pass string
    // literals.
    std::thread([body = std::move(body), name] {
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

void start_network_threads(const ground::StationConfig& config) {
  start_background([&config] { intake::run_udp_discovery(config); }, "UDP discovery");
  start_background([&config] { intake::run_tcp_listener(config); }, "TCP listener");
  start_background([&config] { intake::run_ws_listener(config); }, "WebSocket listener");
  ground::console_line("[BROKER] Threads réseau lancés (UDP/TCP/WS).");
}

}  // namespace nh3::app
