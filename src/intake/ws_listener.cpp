#include "intake/ws_listener.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <iostream>

#include "ground/console.h"
#include "ground/escaping.h"
#include "ground/json.h"
#include "ground/listener.h"
#include "ground/platform.h"
#include "ground/utf8.h"
#include "intake/broker_state.h"
#include "intake/record_row.h"

namespace nh3::intake {

using namespace nh3::ground;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using asio::ip::tcp;

namespace {

auto use_ec(boost::system::error_code& ec) { return asio::redirect_error(asio::use_awaitable, ec); }

std::string peer_text(const tcp::socket& socket) {
  boost::system::error_code ec;
  const tcp::endpoint remote = socket.remote_endpoint(ec);
  if (ec) return "unknown";
  return remote.address().to_string() + ":" + std::to_string(remote.port());
}

// Empty when the board closed in an orderly way, else the text of the error line.
std::string read_failure(const boost::system::error_code& ec, const websocket::close_reason& reason) {
  if (ec == websocket::error::closed) {
    if (reason.code == websocket::close_code::normal || reason.code == websocket::close_code::going_away ||
        reason.code == websocket::close_code::none)
      return {};
    std::string text = "closed by the board with code " + std::to_string(reason.code);
    if (!reason.reason.empty()) text += " " + text_literal({reason.reason.data(), reason.reason.size()});
    return text;
  }
  if (ec == asio::error::eof) return "connection closed without a close frame";
  return ec.message();
}

}  // namespace

std::string ws_message_head(std::string_view payload, bool is_text) {
  return is_text ? text_literal(utf8_prefix(payload, 80)) : byte_literal(payload.substr(0, 80));
}

void handle_ws_message(const std::filesystem::path& data_dir, std::string_view payload, bool is_text,
                       const std::string& peer) {
  // Text frames are checked as UTF-8 by the WebSocket layer; binary ones are checked here.
  if (!is_text && !is_valid_utf8(payload)) throw std::runtime_error("binary message is not valid UTF-8 text");
  JsonValue value;
  try {
    value = parse_json(payload);
  } catch (const JsonSyntaxError&) {
    console_line("[WS] bad JSON from " + peer + ": " + ws_message_head(payload, is_text));
    return;
  }
  journal_record(data_dir, value, "ws");
}

asio::awaitable<void> handle_ws_connection(std::filesystem::path data_dir, tcp::socket socket) {
  const std::string peer = peer_text(socket);
  websocket::stream<beast::tcp_stream> ws(std::move(socket));
  beast::flat_buffer buffer;
  boost::system::error_code ec;

  // Opening handshake: the upgrade request is read here so that its header and path can be shown.
  http::request_parser<http::empty_body> parser;  // default header limit: 8 KiB
  beast::get_lowest_layer(ws).expires_after(kWsHandshakeTimeout);
  co_await http::async_read(ws.next_layer(), buffer, parser, use_ec(ec));
  if (ec) co_return;  // not a WebSocket connection: dropped without a line
  beast::get_lowest_layer(ws).expires_never();  // the websocket layer keeps its own timers
  ws.set_option(websocket::stream_base::timeout{kWsHandshakeTimeout, kWsIdleTimeout, true});
  ws.read_message_max(kWsMaxMessageBytes);
  const http::request<http::empty_body>& request = parser.get();
  co_await ws.async_accept(request, use_ec(ec));  // answers 400/426 itself to a bad upgrade request
  if (ec) co_return;

  const auto device_header = request.find("X-Device-Id");
  const std::string header = device_header == request.end() ? "ESP32_???" : std::string(device_header->value());
  const std::string path = request.target().empty() ? "?" : std::string(request.target());
  console_line("[WS] connection from " + peer + ", hdr=" + header + ", path=" + path);
  register_client(Transport::ws, peer);

  std::string error;  // stays empty when the board closed in an orderly way
  buffer.clear();
  try {
    for (;;) {
      co_await ws.async_read(buffer, use_ec(ec));
      if (ec) {
        error = read_failure(ec, ws.reason());
        break;
      }
      const auto data = buffer.cdata();
      handle_ws_message(data_dir, {static_cast<const char*>(data.data()), data.size()}, ws.got_text(), peer);
      buffer.clear();
      if (buffer.capacity() > 64 * 1024) buffer.shrink_to_fit();  // a big message keeps no memory
    }
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (!error.empty()) console_line("[WS] error " + peer + ": " + error);
  console_line("[WS] disconnected " + peer);
  unregister_client(Transport::ws, peer);
  // After a read failure the stream is already closed; after a handling failure say goodbye.
  if (ws.is_open()) co_await ws.async_close(websocket::close_code::internal_error, use_ec(ec));
}

asio::awaitable<void> serve_websocket(const StationConfig& config) {
  const auto executor = co_await asio::this_coro::executor;
  console_line("[WS] listening on 0.0.0.0:" + std::to_string(config.ws_port) + " (path accepté: tout, ex /ws)");
  tcp::acceptor acceptor(executor);
  std::string failure;
  try {
    open_listener(acceptor, config.ws_port);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!failure.empty()) {
    console_line("[WS] FAILED to start");
    std::cerr << "WebSocket listener could not start on port " << config.ws_port << ": " << failure << std::endl;
    co_return;
  }
  boost::system::error_code ec;
  asio::steady_timer pause(executor);
  std::size_t open_connections = 0;  // this loop's thread only
  for (;;) {
    tcp::socket socket = co_await acceptor.async_accept(use_ec(ec));
    if (!ec && open_connections >= config.caps.ws) {
      // Accepted only to be closed: left waiting, it would hold its descriptor all the same.
      console_line("[WS] error " + peer_text(socket) + ": too many connections (" + std::to_string(config.caps.ws) +
                   " open)");
      continue;
    }
    if (ec) {
      // Out of descriptors and the like: wait a little instead of spinning; connections go on.
      ground::error_line("WebSocket listener: accept failed: " + ec.message());
      pause.expires_after(std::chrono::milliseconds(500));
      co_await pause.async_wait(use_ec(ec));
      continue;
    }
    ++open_connections;
    asio::co_spawn(executor, handle_ws_connection(config.data_dir, std::move(socket)),
                   [&open_connections](std::exception_ptr) { --open_connections; });
  }
}

void run_ws_listener(const StationConfig& config) {
  asio::io_context loop(1);  // one thread runs it
  asio::co_spawn(loop, serve_websocket(config), asio::detached);
  loop.run();  // returns only when serve_websocket has given up
}

}  // namespace nh3::intake
