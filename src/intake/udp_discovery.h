// The discovery responder: a board broadcasts "HELLO_NH3:..." to DISC_PORT and gets
// "OK_NH3:{TCP_PORT}" back at its own address and port.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nh3 {

inline constexpr std::size_t DISCOVERY_DATAGRAM_MAX = 1024;

// The reply to one datagram, or no value when it is not a discovery request. The bytes are
// decoded as UTF-8 (ill-formed sequences dropped) and trimmed of Unicode white space first.
std::optional<std::string> discovery_reply(std::string_view datagram, long long tcp_port);

// Body of the responder thread; returns only when its socket cannot be set up.
void udp_discovery_thread();

}  // namespace nh3
