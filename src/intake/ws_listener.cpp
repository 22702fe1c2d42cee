#include "intake/ws_listener.h"

#include <string>

#include "app/config.h"
#include "app/console.h"

namespace nh3 {

// Placeholder until the WebSocket intake lands: announces the port and reports that it is not served.
void ws_server_thread() {
  console_line("[WS] listening on 0.0.0.0:" + std::to_string(WS_PORT) + " (path accepté: tout, ex /ws)");
  console_line("[WS] FAILED to start");
}

}  // namespace nh3
