// How many connections of each kind the station holds at once, sized by its limit of open
// descriptors. A reserve stays free for what must always get a descriptor: the standard
// streams, the listening sockets and event loops, the journal or record file opened for an
// append or a read, the browser opener. The rest is shared out so that one kind of connection
// can never take the descriptors of another: half to TCP boards, a quarter each to WebSocket
// boards and to the dashboard, each within a bound of its own (a TCP connection is a thread).
#pragma once

#include <cstddef>

#include "ground/station_config.h"

namespace nh3::app {

inline constexpr std::size_t kReservedDescriptors = 64;

ground::ConnectionCaps connection_caps(std::size_t descriptor_limit);

}  // namespace nh3::app
