#include "intake/tcp_listener.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/io_context.hpp>
#include <atomic>
#include <cstring>
#include <iostream>
#include <thread>

#include "app/config.h"
#include "app/console.h"
#include "app/platform.h"
#include "app/state.h"
#include "intake/escaping.h"
#include "intake/journal_writer.h"
#include "intake/json.h"
#include "intake/utf8.h"

namespace nh3 {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// Connections whose thread runs; only the accepting thread adds, each connection's thread
// takes itself off when it ends.
std::atomic<std::size_t> open_connections{0};

std::string_view trim_ascii_space(std::string_view s) {
  constexpr std::string_view space = " \t\n\r\v\f";
  const auto first = s.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(space) - first + 1);
}

void handle_tcp_client(tcp::socket socket, const std::string& peer) {
  console_line("[TCP] client connected from " + peer);
  register_client(TCP_CLIENTS, peer);
  const auto native = static_cast<std::intptr_t>(socket.native_handle());
  set_receive_timeout(native, std::chrono::milliseconds(1000));
  std::string buffer;
  char chunk[2048];
  try {
    for (;;) {
      const RecvResult got = receive_some(native, chunk, sizeof chunk);
      if (got.status == RecvStatus::timeout) continue;
      if (got.status == RecvStatus::closed) break;
      if (got.status == RecvStatus::error) throw std::runtime_error(got.error);
      const std::size_t scan_from = buffer.size();
      buffer.append(chunk, got.bytes);
      // Cut every complete line; keep the unfinished tail for the next receive.
      std::size_t start = 0;
      std::size_t pos = scan_from;
      while (const void* nl = std::memchr(buffer.data() + pos, '\n', buffer.size() - pos)) {
        const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(nl) - buffer.data());
        handle_tcp_line(std::string_view(buffer).substr(start, end - start), peer);
        start = pos = end + 1;
      }
      buffer.erase(0, start);
      if (buffer.size() > TCP_MAX_LINE_BYTES)
        throw std::runtime_error("line longer than " + std::to_string(TCP_MAX_LINE_BYTES) + " bytes without a line feed");
    }
  } catch (const std::exception& e) {
    console_line("[TCP] error with " + peer + ": " + e.what());
  }
  boost::system::error_code ignored;
  socket.close(ignored);
  console_line("[TCP] client disconnected " + peer);
  unregister_client(TCP_CLIENTS, peer);
  --open_connections;
}

}  // namespace

void handle_tcp_line(std::string_view raw, const std::string& peer) {
  const std::string_view line = trim_ascii_space(raw);
  if (line.empty()) return;
  JsonValue value;
  try {
    value = parse_json(drop_invalid_utf8(line));
  } catch (const JsonSyntaxError&) {
    console_line("[TCP] bad JSON from " + peer + ": " + byte_literal(line.substr(0, 80)));
    return;
  }
  _write_from_network(value, "tcp");
}

void tcp_server_thread() {
  asio::io_context io;
  tcp::acceptor acceptor(io);
  try {
    if (TCP_PORT < 0 || TCP_PORT > 65535) throw std::runtime_error("port " + std::to_string(TCP_PORT) + " out of range");
    const tcp::endpoint endpoint(asio::ip::address_v4::any(), static_cast<unsigned short>(TCP_PORT));
    acceptor.open(endpoint.protocol());
    if (!set_listen_address_reuse(static_cast<std::intptr_t>(acceptor.native_handle())))
      throw std::runtime_error("cannot set address reuse");
    acceptor.bind(endpoint);
    acceptor.listen(5);
  } catch (const std::exception& e) {
    std::cerr << "TCP listener could not start on port " << TCP_PORT << ": " << e.what() << std::endl;
    return;
  }
  console_line("[TCP] listening on 0.0.0.0:" + std::to_string(TCP_PORT));
  for (;;) {
    boost::system::error_code ec;
    tcp::endpoint remote;
    tcp::socket socket = acceptor.accept(remote, ec);
    if (ec) {
      console_line("[TCP] accept error: " + ec.message());
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      continue;
    }
    const std::string peer = remote.address().to_string() + ":" + std::to_string(remote.port());
    if (open_connections >= CONNECTION_CAPS.tcp) {
      // Accepted only to be closed: left waiting, it would hold its descriptor all the same.
      console_line("[TCP] error with " + peer + ": too many connections (" + std::to_string(CONNECTION_CAPS.tcp) +
                   " open)");
      continue;
    }
    ++open_connections;
    try {
      std::thread(handle_tcp_client, std::move(socket), peer).detach();
    } catch (const std::exception& e) {
      --open_connections;
      console_line("[TCP] error with " + peer + ": cannot start a thread: " + e.what());
    }
  }
}

}  // namespace nh3
