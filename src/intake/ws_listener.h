// The WebSocket listener: boards send one JSON object per message to WS_PORT, any path.
// One thread runs its own event loop (io_context) on which every connection is a coroutine;
// journal appends for WebSocket records run on that thread and hold up every connection while
// they last. The only shared state touched is WS_CLIENTS (under BROKER_LOCK, app/state.h) and,
// through _write_from_network, the journals.
//
// Server settings (plain WebSocket, no TLS, no compression, no subprotocol, no origin check):
//   - largest message WS_MAX_MESSAGE_BYTES, counted over all fragments; a bigger one ends the
//     connection with the error line (close code 1009);
//   - opening handshake (HTTP upgrade request read + reply) and closing handshake each limited
//     to WS_HANDSHAKE_TIMEOUT; a failed opening handshake is dropped without a console line;
//   - a ping after half of WS_IDLE_TIMEOUT without any frame from the board, and the connection
//     ended (error line) when the whole WS_IDLE_TIMEOUT passes without one;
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

namespace nh3 {

inline constexpr std::size_t WS_MAX_MESSAGE_BYTES = 1 << 20;
inline constexpr std::chrono::seconds WS_HANDSHAKE_TIMEOUT{10};
inline constexpr std::chrono::seconds WS_IDLE_TIMEOUT{40};

// Body of the listener thread: makes the event loop and runs ws_main_async on it. Returns only
// when the server cannot start.
void ws_server_thread();

// Prints the listening line, binds 0.0.0.0:WS_PORT and accepts forever, each connection a task
// running ws_handler on the caller's executor. When the port cannot be bound it prints
// "[WS] FAILED to start" (the reason goes to standard error) and returns.
boost::asio::awaitable<void> ws_main_async();

// One accepted connection from its opening handshake to its end: connection line, registration,
// each message through handle_ws_message, then the optional error line, the disconnected line
// and deregistration.
boost::asio::awaitable<void> ws_handler(boost::asio::ip::tcp::socket socket);

// One whole message: decoded as JSON (a binary message from its bytes as UTF-8) and handed to
// _write_from_network with "ws". Prints the bad-JSON line for text that is not JSON; throws for
// any failure that must end the connection (a binary message that is not UTF-8, a value that is
// not an object, an error from the journal writer).
void handle_ws_message(std::string_view payload, bool is_text, const std::string& peer);

// How the bad-JSON line shows a message: its first 80 characters (text) or bytes (binary) as a
// literal, 'hello' or b'hello'.
std::string ws_message_head(std::string_view payload, bool is_text);

}  // namespace nh3
