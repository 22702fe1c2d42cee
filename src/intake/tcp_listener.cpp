/*
 * Accepts TCP connections and journals each newline-terminated JSON record they send.
 * run_tcp_listener loops on accept and hands each socket to a detached thread running
 * handle_tcp_client. That thread registers the peer, reads with a 1 s receive timeout, splits the
 * stream on line feeds and passes each line to handle_tcp_line, which parses it and calls
 * journal_record. The peer is unregistered when the connection ends, whatever the reason.
 */
#include "intake/tcp_listener.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/io_context.hpp>
#include <cstring>
#include <iostream>
#include <thread>

#include "ground/console.h"
#include "ground/escaping.h"
#include "ground/json.h"
#include "ground/listener.h"
#include "ground/platform.h"
#include "ground/text.h"
#include "ground/utf8.h"
#include "intake/broker_state.h"
#include "intake/record_row.h"

namespace nh3::intake {

using namespace nh3::ground;
namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

void handle_tcp_client(const std::filesystem::path& data_dir, tcp::socket socket, const std::string& peer) {
  console_line("[TCP] client connected from " + peer);
  register_client(Transport::tcp, peer);
  const auto native = static_cast<std::intptr_t>(socket.native_handle());
  // The timeout only makes receive_some return from time to time; a timeout result just loops.
  set_receive_timeout(native, std::chrono::milliseconds(1000));
  std::string buffer;
  char chunk[2048];
  try {
    for (;;) {
      const RecvResult got = receive_some(native, chunk, sizeof chunk);
      if (got.status == RecvStatus::timeout) continue;
      if (got.status == RecvStatus::closed) break;
      if (got.status == RecvStatus::error) throw std::runtime_error(got.error);
      // Scanning starts at the old end of the buffer, because earlier bytes held no line feed;
      // this keeps the search linear in the bytes received.
      const std::size_t scan_from = buffer.size();
      buffer.append(chunk, got.bytes);
      // Cut every complete line; keep the unfinished tail for the next receive.
      std::size_t start = 0;
      std::size_t pos = scan_from;
      while (const void* nl = std::memchr(buffer.data() + pos, '\n', buffer.size() - pos)) {
        const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(nl) - buffer.data());
        // The view points into buffer, which is not changed until the erase below, so it stays
        // valid during the call.
        handle_tcp_line(data_dir, std::string_view(buffer).substr(start, end - start), peer);
        start = pos = end + 1;
      }
      // Example: the buffer "a\nbc" gives the line "a" and keeps "bc".
      buffer.erase(0, start);
      // The limit applies only to the unfinished tail left after the complete lines are cut.
      if (buffer.size() > kTcpMaxLineBytes)
        throw std::runtime_error("line longer than " + std::to_string(kTcpMaxLineBytes) + " bytes without a line feed");
    }
  } catch (const std::exception& e) {
    // Any exception, including a nesting or journal error passed up from handle_tcp_line, ends the
    // connection; the cleanup below always runs.
    console_line("[TCP] error with " + peer + ": " + e.what());
  }
  boost::system::error_code ignored;
  socket.close(ignored);
  console_line("[TCP] client disconnected " + peer);
  unregister_client(Transport::tcp, peer);
}

}  // namespace

void handle_tcp_line(const std::filesystem::path& data_dir, std::string_view raw, const std::string& peer) {
  const std::string_view line = trim(raw);
  // Lines that are empty after trimming are skipped silently.
  if (line.empty()) return;
  JsonValue value;
  try {
    // Ill-formed UTF-8 is dropped before parsing. Only syntax errors are caught here; other errors
    // close the connection in handle_tcp_client.
    value = parse_json(drop_invalid_utf8(line));
  } catch (const JsonSyntaxError&) {
    // Shows at most the first 80 bytes of the trimmed line, taken before UTF-8 cleaning.
    console_line("[TCP] bad JSON from " + peer + ": " + byte_literal(line.substr(0, 80)));
    return;
  }
  journal_record(data_dir, value, "tcp");
}

void run_tcp_listener(const StationConfig& config) {
  asio::io_context io;
  tcp::acceptor acceptor(io);
  try {
    open_listener(acceptor, config.tcp_port, 5);
  } catch (const std::exception& e) {
    std::cerr << "TCP listener could not start on port " << config.tcp_port << ": " << e.what() << std::endl;
    // A failed start ends the listener for good; there is no retry.
    return;
  }
  console_line("[TCP] listening on 0.0.0.0:" + std::to_string(config.tcp_port));
  for (;;) {
    boost::system::error_code ec;
    tcp::endpoint remote;
    tcp::socket socket = acceptor.accept(remote, ec);
    if (ec) {
      console_line("[TCP] accept error: " + ec.message());
      // The pause keeps a repeating accept failure from spinning the loop.
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      continue;
    }
    const std::string peer = remote.address().to_string() + ":" + std::to_string(remote.port());
    try {
      // The socket is moved into the thread, which closes it when done; data_dir and peer are
      // copied into the thread's arguments.
      std::thread(handle_tcp_client, config.data_dir, std::move(socket), peer).detach();
    } catch (const std::exception& e) {
      console_line("[TCP] error with " + peer + ": cannot start a thread: " + e.what());
    }
  }
}

}  // namespace nh3::intake
