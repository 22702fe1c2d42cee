/*
 * Opens listening sockets on all IPv4 addresses. Both overloads range-check the port with
 * checked_port and share open_and_bind, which opens, sets the platform's address-reuse option and
 * binds; the TCP overload then listens.
 */
#include "ground/listener.h"

#include <cstdint>
#include <stdexcept>
#include <string>

#include "ground/platform.h"

namespace nh3::ground {

namespace asio = boost::asio;

namespace {

unsigned short checked_port(long long port) {
  if (port < 0 || port > 65535) throw std::runtime_error("port " + std::to_string(port) + " out of range");
  return static_cast<unsigned short>(port);
}

template <class Socket, class Endpoint>
void open_and_bind(Socket& socket, const Endpoint& endpoint) {
  try {
    socket.open(endpoint.protocol());
    if (!set_listen_address_reuse(static_cast<std::intptr_t>(socket.native_handle())))
      throw std::runtime_error("cannot set address reuse");
    socket.bind(endpoint);
  } catch (...) {
    boost::system::error_code ignored;
    socket.close(ignored);
    throw;
  }
}

}  // namespace

void open_listener(asio::ip::tcp::acceptor& acceptor, long long port, int backlog) {
  open_and_bind(acceptor, asio::ip::tcp::endpoint(asio::ip::address_v4::any(), checked_port(port)));
  try {
    acceptor.listen(backlog);
  } catch (...) {
    boost::system::error_code ignored;
    acceptor.close(ignored);
    throw;
  }
}

void open_listener(asio::ip::udp::socket& socket, long long port) {
  open_and_bind(socket, asio::ip::udp::endpoint(asio::ip::address_v4::any(), checked_port(port)));
}

}  // namespace nh3::ground
