// The TCP line listener: boards stream one JSON object per line to TCP_PORT. One accepting
// thread, one thread per connection; the station never writes to a board.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nh3 {

// Bytes a connection may hold without a line feed; past it the connection is closed with
// the error line.
inline constexpr std::size_t TCP_MAX_LINE_BYTES = 1 << 20;

// Body of the listener thread: binds, prints "[TCP] listening on 0.0.0.0:{port}" and accepts
// forever. Returns only when the socket cannot be set up (reported on standard error).
void tcp_server_thread();

// One line as received (line feed excluded): trimmed, decoded, parsed and journaled.
// Prints the bad-JSON line for text that is not JSON; throws for any failure that must end the
// connection (a value that is not an object, an error from the journal writer).
void handle_tcp_line(std::string_view line, const std::string& peer);

}  // namespace nh3
