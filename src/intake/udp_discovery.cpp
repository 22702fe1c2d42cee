#include "intake/udp_discovery.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/socket_base.hpp>
#include <iostream>
#include <thread>

#include "app/config.h"
#include "app/console.h"
#include "app/platform.h"
#include "intake/utf8.h"

namespace nh3 {

namespace asio = boost::asio;
using asio::ip::udp;

namespace {
// text is well-formed UTF-8 (drop_invalid_utf8 has run).
std::string_view skip_leading_space(std::string_view text) {
  while (!text.empty()) {
    const std::size_t n = utf8_sequence_length(text);
    if (n == 0 || !is_unicode_space(decode_utf8_sequence(text, n))) break;
    text.remove_prefix(n);
  }
  return text;
}
}  // namespace

std::optional<std::string> discovery_reply(std::string_view datagram, long long tcp_port) {
  const std::string text = drop_invalid_utf8(datagram);
  // Only the start of the trimmed text matters for the prefix test.
  if (!skip_leading_space(text).starts_with("HELLO_NH3:")) return std::nullopt;
  return "OK_NH3:" + std::to_string(tcp_port);
}

void udp_discovery_thread() {
  asio::io_context io;
  udp::socket socket(io);
  try {
    if (DISC_PORT < 0 || DISC_PORT > 65535) throw std::runtime_error("port " + std::to_string(DISC_PORT) + " out of range");
    socket.open(udp::v4());
    if (!set_listen_address_reuse(static_cast<std::intptr_t>(socket.native_handle())))
      throw std::runtime_error("cannot set address reuse");
    socket.set_option(asio::socket_base::broadcast(true));
    // A reply to a board whose socket has closed must not fail the next receive (Windows).
    if (!ignore_udp_port_unreachable(static_cast<std::intptr_t>(socket.native_handle())))
      throw std::runtime_error("cannot turn off port-unreachable reports");
    socket.bind(udp::endpoint(asio::ip::address_v4::any(), static_cast<unsigned short>(DISC_PORT)));
  } catch (const std::exception& e) {
    std::cerr << "UDP discovery could not start on port " << DISC_PORT << ": " << e.what() << std::endl;
    return;
  }
  console_line("[UDP] listening on 0.0.0.0:" + std::to_string(DISC_PORT));
  char datagram[DISCOVERY_DATAGRAM_MAX];
  for (;;) {
    try {
      udp::endpoint sender;
      boost::system::error_code ec;
      std::size_t n = socket.receive_from(asio::buffer(datagram), sender, 0, ec);
      // A datagram longer than the buffer is cut to its first 1024 bytes (Windows reports it).
      if (ec == asio::error::message_size) n = sizeof datagram;
      else if (ec) throw boost::system::system_error(ec);
      if (const auto reply = discovery_reply(std::string_view(datagram, n), TCP_PORT))
        socket.send_to(asio::buffer(*reply), sender);
    } catch (const std::exception& e) {
      console_line(std::string("[UDP] error: ") + e.what());
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  }
}

}  // namespace nh3
