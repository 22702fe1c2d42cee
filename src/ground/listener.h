// The one way a listening socket is set up on 0.0.0.0: the port checked for range, address
// reuse set by the platform's rule (platform.h), then bind, then listen (TCP). Every listener of
// the station (TCP records, WebSocket records, discovery, dashboard) opens its socket here.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/socket_base.hpp>

namespace nh3::ground {

// Opens, binds and listens. Throws std::runtime_error for a port outside 0..65535 or a refused
// address-reuse option, boost::system::system_error when the socket cannot be opened, bound or
// put to listen; the acceptor is then closed.
void open_listener(boost::asio::ip::tcp::acceptor& acceptor, long long port,
                   int backlog = boost::asio::socket_base::max_listen_connections);

// The same for a datagram socket (open and bind; a datagram socket does not listen).
void open_listener(boost::asio::ip::udp::socket& socket, long long port);

}  // namespace nh3::ground
