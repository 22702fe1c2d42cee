/*
 * Wraps a Beast WebSocket stream over a TCP socket, together with its own `io_context`, in `Impl`.
 * Connecting, the handshake, sends and close are synchronous calls. `closed_by_station` instead
 * runs an asynchronous read loop on the `io_context` for a limited time and records any close code
 * in `Impl`. The free functions build an upgrade request and single frames as raw bytes, for
 * sending over a plain socket.
 */
#include "support/ws_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <functional>
#include <stdexcept>
#include <thread>

namespace nh3::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::ip::tcp;

struct WsClient::Impl {
  asio::io_context io;
  websocket::stream<tcp::socket> ws{io};
  std::optional<int> station_close_code;
};

// Only a refused connection is retried, every 20 ms for up to 5 seconds; any other connect error
// throws at once.
WsClient::WsClient(int port, WsClientOptions options) : impl_(std::make_unique<Impl>()) {
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), static_cast<unsigned short>(port));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    boost::system::error_code ec;
    impl_->ws.next_layer().connect(endpoint, ec);
    if (!ec) break;
    const boost::system::error_code failure = ec;
    // The failed socket is closed so the next `connect` starts on a fresh socket.
    impl_->ws.next_layer().close(ec);
    if (failure != asio::error::connection_refused || std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error("WebSocket connect failed: " + failure.message());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (options.device_header) {
    // The decorator adds X-Device-Id to the handshake request when the options give a value.
    impl_->ws.set_option(websocket::stream_base::decorator(
        [value = *options.device_header](websocket::request_type& request) { request.set("X-Device-Id", value); }));
  }
  impl_->ws.read_message_max(0);  // the station never sends messages; no limit needed
  impl_->ws.handshake("127.0.0.1:" + std::to_string(port), options.path);
}

// Closes the socket without a close frame, ignoring any error.
WsClient::~WsClient() {
  boost::system::error_code ignored;
  impl_->ws.next_layer().close(ignored);
}

void WsClient::send_text(std::string_view message) {
  impl_->ws.text(true);
  impl_->ws.write(asio::buffer(message.data(), message.size()));
}

void WsClient::send_binary(std::string_view message) {
  impl_->ws.binary(true);
  impl_->ws.write(asio::buffer(message.data(), message.size()));
}

void WsClient::send_fragmented_text(const std::vector<std::string>& pieces) {
  impl_->ws.text(true);
  // Only the last piece sets FIN. Beast sends the first frame as text and the rest as
  // continuations, and an empty vector sends nothing.
  for (std::size_t i = 0; i < pieces.size(); ++i) impl_->ws.write_some(i + 1 == pieces.size(), asio::buffer(pieces[i]));
}

void WsClient::close(int code) { impl_->ws.close(websocket::close_reason(static_cast<std::uint16_t>(code))); }

bool WsClient::closed_by_station(std::chrono::milliseconds timeout) {
  beast::flat_buffer buffer;
  bool done = false;
  boost::system::error_code result;
  // The read handler calls `read` again for every message it gets and discards the data. It stops
  // only on an error, which is how a close frame or dropped socket shows up.
  std::function<void()> read = [&] {
    impl_->ws.async_read(buffer, [&](boost::system::error_code ec, std::size_t) {
      if (!ec) {
        buffer.clear();
        read();
        return;
      }
      done = true;
      result = ec;
    });
  };
  // `restart` is needed because the `io_context` stops after each earlier run.
  impl_->io.restart();
  read();
  impl_->io.run_for(timeout);
  if (!done) {
    boost::system::error_code ignored;
    // The handler captures locals by reference, so the pending read is cancelled and drained with
    // `run` before this frame returns.
    impl_->ws.next_layer().cancel(ignored);
    impl_->io.restart();
    impl_->io.run();
    return false;
  }
  // Only `websocket::error::closed` means a close frame arrived. A dropped socket also returns
  // true, but stores no code.
  if (result == websocket::error::closed) impl_->station_close_code = impl_->ws.reason().code;
  return true;
}

std::optional<int> WsClient::station_close_code() const { return impl_->station_close_code; }

void WsClient::reset() {
  boost::system::error_code ignored;
  // Linger on with a zero time makes the close send RST instead of FIN.
  impl_->ws.next_layer().set_option(asio::socket_base::linger(true, 0), ignored);
  impl_->ws.next_layer().close(ignored);
}

int WsClient::local_port() const { return impl_->ws.next_layer().local_endpoint().port(); }

std::string ws_upgrade_request(const std::string& path) {
  return "GET " + path +
         " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
}

std::string ws_frame(unsigned opcode, std::string_view payload, bool fin, std::optional<std::uint64_t> declared_length) {
  // `declared_length` changes only the header; the whole payload is still written after it.
  const std::uint64_t length = declared_length.value_or(payload.size());
  std::string frame;
  // The first byte holds the FIN bit and the low four bits of `opcode`.
  frame += static_cast<char>((fin ? 0x80 : 0x00) | (opcode & 0x0F));
  // Lengths under 126 fit in 7 bits. Up to 0xFFFF, 126 is followed by a 16-bit big-endian length;
  // above that, 127 is followed by a 64-bit one. For example, 200 gives 0xFE, 0x00, 0xC8.
  if (length < 126) {
    // The 0x80 bit marks the frame as masked, and every branch sets it.
    frame += static_cast<char>(0x80 | length);
  } else if (length <= 0xFFFF) {
    frame += static_cast<char>(0x80 | 126);
    for (int shift = 8; shift >= 0; shift -= 8) frame += static_cast<char>((length >> shift) & 0xFF);
  } else {
    frame += static_cast<char>(0x80 | 127);
    for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((length >> shift) & 0xFF);
  }
  const unsigned char mask[4] = {0x37, 0xfa, 0x21, 0x3d};
  frame.append(reinterpret_cast<const char*>(mask), 4);
  // Each payload byte is XORed with the mask byte at its index modulo 4.
  for (std::size_t i = 0; i < payload.size(); ++i) frame += static_cast<char>(payload[i] ^ mask[i % 4]);
  return frame;
}

}  // namespace nh3::test
