// A blocking WebSocket client on 127.0.0.1 (Boost.Beast), as a board would use it, and the raw
// pieces of the protocol for sending what a well-behaved client never would.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nh3::test {

struct WsClientOptions {
  std::string path = "/ws";
  std::optional<std::string> device_header;  // "X-Device-Id"; nullopt: header not sent
};

class WsClient {
 public:
  // Connects and completes the opening handshake. Retries a refused connection for a few
  // seconds, since the station prints its listening line before it binds. Throws on failure.
  explicit WsClient(int port, WsClientOptions options = {});
  ~WsClient();
  WsClient(const WsClient&) = delete;
  WsClient& operator=(const WsClient&) = delete;

  void send_text(std::string_view message);
  void send_binary(std::string_view message);
  // One message in several frames (a continuation frame per piece).
  void send_fragmented_text(const std::vector<std::string>& pieces);
  // Orderly close: sends a close frame with the code and waits for the station's reply.
  void close(int code = 1000);
  // True when the station ends the connection (close frame or dropped socket) within the
  // time-out; the close code it sent, if any, is then in station_close_code().
  bool closed_by_station(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  std::optional<int> station_close_code() const;
  void reset();  // abortive close (RST), no close frame
  int local_port() const;
  // The station's peer text of this connection.
  std::string peer() const { return "127.0.0.1:" + std::to_string(local_port()); }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The opening request of a WebSocket connection, as a client sends it.
std::string ws_upgrade_request(const std::string& path);
// One client frame as on the wire: FIN flag, opcode, masked payload. declared_length, when
// given, replaces the payload length written in the frame header.
std::string ws_frame(unsigned opcode, std::string_view payload, bool fin = true,
                     std::optional<std::uint64_t> declared_length = std::nullopt);

}  // namespace nh3::test
