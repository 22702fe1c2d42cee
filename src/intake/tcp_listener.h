// The TCP line listener: boards stream one JSON object per line to the TCP port. One accepting
// thread, one thread per connection; the station never writes to a board.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "ground/station_config.h"

namespace nh3::intake {

// Bytes a connection may hold without a line feed; past it the connection is closed with
// the error line.
inline constexpr std::size_t kTcpMaxLineBytes = 1 << 20;

// Body of the listener thread: binds config.tcp_port, prints "[TCP] listening on 0.0.0.0:{port}"
// and accepts forever, journaling into config.data_dir. Returns only when the socket cannot be
// set up (reported on standard error).
void run_tcp_listener(const ground::StationConfig& config);

// One line as received (line feed excluded): trimmed, decoded, parsed and journaled.
// Prints the bad-JSON line for text that is not JSON; throws for any failure that must end the
// connection (a value that is not an object, an error from the journal writer).
void handle_tcp_line(const std::filesystem::path& data_dir, std::string_view line, const std::string& peer);

}  // namespace nh3::intake
