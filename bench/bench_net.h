// Loopback helpers shared by the benchmarks that run the station's listeners in-process.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <set>

namespace bench {

// A port free on 127.0.0.1 a moment ago, never the same number twice in one run (the kernel may
// hand a closed number out again).
inline int free_port() {
  static std::set<int> taken;
  for (;;) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::address_v4::loopback(), 0});
    const int port = acceptor.local_endpoint().port();
    if (taken.insert(port).second) return port;
  }
}

}  // namespace bench
