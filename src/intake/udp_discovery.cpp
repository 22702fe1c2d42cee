/*
 * Answers discovery broadcasts. run_udp_discovery binds the discovery port and receives datagrams
 * one at a time into a fixed 1024-byte buffer. It passes each one to discovery_reply, which cleans
 * the bytes to UTF-8, skips leading Unicode spaces and tests the prefix. A matching datagram gets
 * the TCP port sent back to the sender's endpoint; anything else gets no reply. A receive or send
 * error is printed and followed by a half-second pause, so a repeating error does not spin the
 * loop.
 */
#include "intake/udp_discovery.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/socket_base.hpp>
#include <iostream>
#include <thread>

#include "ground/console.h"
#include "ground/listener.h"
#include "ground/platform.h"
#include "ground/utf8.h"

namespace nh3::intake {

using namespace nh3::ground;
namespace asio = boost::asio;
using asio::ip::udp;

namespace {
// text is well-formed UTF-8 (drop_invalid_utf8 has run).
std::string_view skip_leading_space(std::string_view text) {
  while (!text.empty()) {
    const std::size_t n = utf8_sequence_length(text);
    // Stops at the first character that is not a Unicode space, or where no sequence length can be
    // read.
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
  // For example, TCP port 5000 gives "OK_NH3:5000"; whatever follows the prefix in the request is
  // not read.
  return "OK_NH3:" + std::to_string(tcp_port);
}

void run_udp_discovery(const StationConfig& config) {
  asio::io_context io;
  udp::socket socket(io);
  try {
    open_listener(socket, config.disc_port);
    socket.set_option(asio::socket_base::broadcast(true));
  } catch (const std::exception& e) {
    std::cerr << "UDP discovery could not start on port " << config.disc_port << ": " << e.what() << std::endl;
    return;
  }
  console_line("[UDP] listening on 0.0.0.0:" + std::to_string(config.disc_port));
  char datagram[kDiscoveryDatagramMax];
  for (;;) {
    try {
      udp::endpoint sender;
      boost::system::error_code ec;
      std::size_t n = socket.receive_from(asio::buffer(datagram), sender, 0, ec);
      // A datagram longer than the buffer is cut to its first 1024 bytes (Windows reports it).
      if (ec == asio::error::message_size) n = sizeof datagram;
      else if (ec) throw boost::system::system_error(ec);
      if (const auto reply = discovery_reply(std::string_view(datagram, n), config.tcp_port))
        socket.send_to(asio::buffer(*reply), sender);
    } catch (const std::exception& e) {
      console_line(std::string("[UDP] error: ") + e.what());
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  }
}

}  // namespace nh3::intake
