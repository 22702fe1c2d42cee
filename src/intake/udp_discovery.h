// The discovery responder: a board broadcasts "HELLO_NH3:..." to the discovery port and
// gets "OK_NH3:{tcp port}" back at its own address and port.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ground/station_config.h"

namespace nh3::intake {

inline constexpr std::size_t kDiscoveryDatagramMax = 1024;

// The reply to one datagram, or no value when it is not a discovery request. The bytes are
// decoded as UTF-8 (ill-formed sequences dropped) and trimmed of Unicode white space first.
std::optional<std::string> discovery_reply(std::string_view datagram, long long tcp_port);

// Body of the responder thread on config.disc_port, answering with config.tcp_port; returns only
// when its socket cannot be set up.
void run_udp_discovery(const ground::StationConfig& config);

}  // namespace nh3::intake
