// Starts the three listener threads (UDP discovery, TCP, WebSocket, in that order) as
// background threads and prints "[BROKER] Threads réseau lancés (UDP/TCP/WS)." without
// waiting for them to bind.
#pragma once

#include "ground/station_config.h"

namespace nh3::app {

// The listeners keep a reference to config: it must live as long as the process.
void start_network_threads(const ground::StationConfig& config);

}  // namespace nh3::app
