// The WebSocket listener: boards send one JSON object per message to the WebSocket port,
// any path.
// One thread runs its own event loop (io_context) on which every connection is a coroutine;
// journal appends for WebSocket records run on that thread and hold up every connection while
// they last. The only shared state touched is the WebSocket registry of
// broker_state.h and, through journal_record, the journals.
//
// Server settings (plain WebSocket, no TLS, no compression, no subprotocol, no origin check):
//   - largest message kWsMaxMessageBytes, counted over all fragments; a bigger one ends the
//     connection with the error line (close code 1009);
//   - opening handshake (HTTP upgrade request read + reply) and closing handshake each limited
//     to kWsHandshakeTimeout; a failed opening handshake is dropped without a console line;
//   - a ping after half of kWsIdleTimeout without any frame from the board, and the connection
//     ended (error line) when the whole kWsIdleTimeout passes without one;
//   - a close frame from the board with code 1000, 1001 or no code is an orderly close (no error
//     line); any other close code, a connection dropped without a close frame, a reset or a text
//     frame that is not UTF-8 (close code 1007) prints the error line.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "ground/station_config.h"

namespace nh3::intake {

inline constexpr std::size_t kWsMaxMessageBytes = 1 << 20;
inline constexpr std::chrono::seconds kWsHandshakeTimeout{10};
inline constexpr std::chrono::seconds kWsIdleTimeout{40};

// Body of the listener thread: makes the event loop and runs serve_websocket on it. Returns only
// when the server cannot start.
void run_ws_listener(const ground::StationConfig& config);

// Prints the listening line, binds 0.0.0.0:{config.ws_port} and accepts forever, each connection a task
// running handle_ws_connection on the caller's executor. When the port cannot be bound it prints
// "[WS] FAILED to start" (the reason goes to standard error) and returns.
boost::asio::awaitable<void> serve_websocket(const ground::StationConfig& config);

// One accepted connection from its opening handshake to its end: connection line, registration,
// each message through handle_ws_message (journaled in data_dir), then the optional error line, the disconnected line
// and deregistration.
boost::asio::awaitable<void> handle_ws_connection(std::filesystem::path data_dir,
                                                  boost::asio::ip::tcp::socket socket);

// One whole message: decoded as JSON (a binary message from its bytes as UTF-8) and handed to
// journal_record with "ws". Prints the bad-JSON line for text that is not JSON; throws for
// any failure that must end the connection (a binary message that is not UTF-8, a value that is
// not an object, an error from the journal writer).
void handle_ws_message(const std::filesystem::path& data_dir, std::string_view payload, bool is_text,
                       const std::string& peer);

// How the bad-JSON line shows a message: its first 80 characters (text) or bytes (binary) as a
// literal, 'hello' or b'hello'.
std::string ws_message_head(std::string_view payload, bool is_text);

}  // namespace nh3::intake
