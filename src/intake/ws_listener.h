// The WebSocket listener: boards send one JSON object per message to WS_PORT, any path.
// One thread runs an event loop that serves every connection as a task.
#pragma once

namespace nh3 {

// Body of the listener thread. Prints the listening line, then serves until the process ends;
// when the server cannot start it prints "[WS] FAILED to start" and returns.
void ws_server_thread();

}  // namespace nh3
