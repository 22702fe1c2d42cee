// Starts the three listener threads (UDP discovery, TCP, WebSocket, in that order) as
// background threads and prints "[BROKER] Threads réseau lancés (UDP/TCP/WS)." without
// waiting for them to bind.
#pragma once

namespace nh3 {

void start_network_threads();

}  // namespace nh3
