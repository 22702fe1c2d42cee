/*
 * Runs an asynchronous HTTP/1.1 server. accept_next admits each socket into ConnectionSlots and
 * starts a Session on its own strand. The Session first waits for bytes, then reads the header and
 * body, passes the request to the worker pool, and writes the answer back on its strand. It then
 * either loops for the next kept-alive request or closes. ServerState is shared by every session
 * and holds the handler, the limits, the slot table and the count of outstanding requests.
 * serve_http owns the io_context and the worker pool, and tears both down when the stop token
 * fires.
 */
#include "dashboard/http_server.h"

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "dashboard/connection_slots.h"
#include "ground/console.h"
#include "ground/listener.h"

namespace nh3::dashboard {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;

namespace {

// Shared by every session and accept handler through a shared_ptr. queued_requests counts requests
// that have been handed to the worker pool and whose handler has not yet returned, across all
// connections.
struct ServerState {
  ServerState(HttpHandler handler_in, const HttpLimits& limits_in, asio::thread_pool& workers_in)
      : handler(std::move(handler_in)),
        limits(limits_in),
        workers(workers_in),
        slots(limits_in.max_connections, limits_in.max_connections_per_address) {}
  HttpHandler handler;
  HttpLimits limits;
  asio::thread_pool& workers;
  ConnectionSlots slots;
  std::atomic<std::size_t> queued_requests{0};
};

// A failed accept (out of descriptors, mostly) would fail again at once: wait this long first.
constexpr std::chrono::milliseconds kAcceptPause{500};
// The first read of a request takes what has arrived, up to this much.
constexpr std::size_t kFirstReadBytes = 4096;

HttpResponse plain_answer(http::status status, unsigned version, std::string text) {
  HttpResponse response{status, version};
  response.set(http::field::content_type, "text/plain; charset=utf-8");
  response.body() = std::move(text);
  return response;
}

// One connection, on its own strand. It waits for a request (idle time bound), reads its
// header (header time bound, from the first byte), then its body and answers it.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, std::shared_ptr<ServerState> server)
      : stream_(std::move(socket)), server_(std::move(server)) {}
  // Runs once no handler still holds the session. For id 0 (never admitted), remove finds nothing,
  // because ids start at 1.
  ~Session() { server_->slots.remove(id_); }

  void start(ConnectionSlots::Id id) {
    id_ = id;
    // Runs read_request on the session's strand, so every step of the session is serialized there.
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read_request(); });
  }

  // From any thread: a newcomer has taken this connection's place.
  void close_soon() {
    // Posted rather than run here, so close runs on the strand and never alongside the session's
    // own handlers.
    asio::post(stream_.get_executor(), [self = shared_from_this()] { self->close(); });
  }

 private:
  beast::tcp_stream stream_;
  std::shared_ptr<ServerState> server_;
  ConnectionSlots::Id id_ = 0;  // 0: never admitted
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  // Kept as a member so the message outlives the asynchronous write that reads from it.
  HttpResponse response_;

  void read_request() {
    parser_.emplace();
    parser_->body_limit(server_->limits.max_body_bytes);
    parser_->header_limit(static_cast<std::uint32_t>(server_->limits.max_header_bytes));
    // Makes the connection displaceable again, with a fresh since time, between kept-alive
    // requests.
    server_->slots.set_waiting(id_, ConnectionSlots::Clock::now());
    if (buffer_.size() > 0) return read_header();  // the next request has begun already
    stream_.expires_after(std::chrono::seconds(server_->limits.idle_seconds));
    // The idle deadline covers the wait for the first bytes; read_header then replaces it with the
    // header deadline.
    stream_.async_read_some(buffer_.prepare(kFirstReadBytes),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              self->buffer_.commit(n);
                              if (ec) return self->close();
                              self->read_header();
                            });
  }

  void read_header() {
    // One deadline for the whole header, however slowly its bytes come.
    stream_.expires_after(std::chrono::seconds(server_->limits.header_seconds));
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_header(ec); });
  }

  void on_header(beast::error_code ec) {
    if (ec) return on_read(ec);
    // From here on the connection cannot be displaced until read_request marks it waiting again.
    server_->slots.set_busy(id_);
    if (parser_->get().count(http::field::transfer_encoding) > 0 && !parser_->chunked()) {
      // The body's length cannot be known (RFC 9112, 6.3): reading on would take the body for
      // the next request.
      HttpResponse bad = plain_answer(http::status::bad_request, 11, "transfer coding not ending in chunked");
      bad.keep_alive(false);
      bad.prepare_payload();
      return send(std::move(bad));
    }
    // A request without a body is already complete after its header.
    if (parser_->is_done()) return on_read({});
    stream_.expires_after(std::chrono::seconds(server_->limits.idle_seconds));
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
  }

  void on_read(beast::error_code ec) {
    // The peer left, stayed silent past a deadline, or the socket was closed by close or
    // close_soon: there is nothing to answer.
    if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::connection_reset ||
        ec == asio::error::eof || ec == asio::error::operation_aborted) {
      return close();
    }
    if (ec) {
      // Malformed request or one over the limits: a plain 4xx and the connection closed.
      const bool too_large = ec == http::error::body_limit || ec == http::error::header_limit ||
                             ec == http::error::buffer_overflow;
      HttpResponse bad = plain_answer(too_large ? http::status::payload_too_large : http::status::bad_request, 11,
                                      ec.message());
      bad.keep_alive(false);
      bad.prepare_payload();
      return send(std::move(bad));
    }
    auto request = std::make_shared<HttpRequest>(parser_->release());
    // The counter is raised first and lowered again on refusal, so two sessions can never both
    // slip under the bound. With the default of 128, the 129th outstanding request gets 503.
    if (++server_->queued_requests > server_->limits.max_queued_requests) {
      --server_->queued_requests;
      HttpResponse busy = plain_answer(http::status::service_unavailable, request->version(), "busy");
      busy.set(http::field::retry_after, "1");
      return finish(*request, std::move(busy));
    }
    asio::post(server_->workers, [self = shared_from_this(), request] {
      HttpResponse response;
      try {
        // This runs on a worker thread, off the strand. The request is held by a shared_ptr, so
        // both posted steps can use it after the parser is re-created.
        response = self->server_->handler(*request);
      } catch (const std::exception& e) {
        response = plain_answer(http::status::internal_server_error, request->version(), e.what());
      }
      // Lowered once the handler returns and before the answer is written, so the count covers
      // only handler calls that are running or waiting.
      --self->server_->queued_requests;
      // Back onto the strand to write, since the stream is used only there.
      asio::post(self->stream_.get_executor(), [self, request, response = std::move(response)]() mutable {
        self->finish(*request, std::move(response));
      });
    });
  }

  void finish(const HttpRequest& request, HttpResponse&& response) {
    response.version(request.version());
    response.keep_alive(request.keep_alive());
    if (request.method() == http::verb::head) {
      // A HEAD answer keeps the Content-Length that the GET body would have, but sends no body.
      response.content_length(response.body().size());
      response.body().clear();
    } else {
      response.prepare_payload();
    }
    send(std::move(response));
  }

  void send(HttpResponse&& response) {
    response_ = std::move(response);
    stream_.expires_after(std::chrono::seconds(server_->limits.idle_seconds));
    http::async_write(stream_, response_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      // A write error, or a request that did not ask to be kept alive, ends the connection.
      // Otherwise the next request is read through the same buffer.
      if (ec || !self->response_.keep_alive()) return self->close();
      self->response_ = {};
      self->read_request();
    });
  }

  void close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.socket().close(ignored);
  }
};

// A new connection gets a place (perhaps another's, connection_slots.h) or is closed at once.
void admit(tcp::socket socket, const std::shared_ptr<ServerState>& server) {
  beast::error_code ec;
  const tcp::endpoint remote = socket.remote_endpoint(ec);
  // A peer address that cannot be read is counted under the empty address, so all such connections
  // share one per-address bound.
  const std::string address = ec ? std::string() : remote.address().to_string();
  auto session = std::make_shared<Session>(std::move(socket), server);
  ConnectionSlots::Admission admission =
      server->slots.admit(address, ConnectionSlots::Clock::now(), [weak = std::weak_ptr<Session>(session)] {
        if (const auto displaced = weak.lock()) displaced->close_soon();
      });
  if (admission.close_displaced) admission.close_displaced();
  // A refused session is never started. The last shared_ptr to it is dropped at return, which
  // destroys the session and its socket.
  if (admission.admitted) session->start(admission.id);
}

void accept_next(tcp::acceptor& acceptor, asio::io_context& io, const std::shared_ptr<ServerState>& server) {
  // Each accepted socket gets its own strand on io, so its session's handlers never run
  // concurrently, even with several I/O threads.
  acceptor.async_accept(asio::make_strand(io), [&acceptor, &io, server](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
    if (ec) {
      ground::error_line("dashboard: accept failed: " + ec.message());
      // The timer stays alive through its own handler's capture until the wait ends.
      auto pause = std::make_shared<asio::steady_timer>(io, kAcceptPause);
      pause->async_wait([&acceptor, &io, server, pause](beast::error_code) {
        if (acceptor.is_open()) accept_next(acceptor, io, server);
      });
      return;
    }
    admit(std::move(socket), server);
    accept_next(acceptor, io, server);
  });
}

}  // namespace

void serve_http(long long port, HttpHandler handler, HttpLimits limits, std::stop_token stop) {
  asio::io_context io;
  tcp::acceptor acceptor(io);
  try {
    ground::open_listener(acceptor, port);
  } catch (const std::exception& e) {
    throw std::runtime_error("cannot serve the dashboard on port " + std::to_string(port) + ": " + e.what());
  }
  asio::thread_pool workers(static_cast<std::size_t>(std::max(1, limits.worker_threads)));
  auto server = std::make_shared<ServerState>(std::move(handler), limits, workers);
  accept_next(acceptor, io, server);
  // Stopping: a timer on the loop polls the token, so the stop needs no cross-thread callback.
  asio::steady_timer poll(io);
  std::function<void()> watch = [&] {
    poll.expires_after(std::chrono::milliseconds(100));
    poll.async_wait([&](beast::error_code ec) {
      if (ec) return;
      if (stop.stop_requested()) {
        beast::error_code ignored;
        acceptor.close(ignored);
        io.stop();
        return;
      }
      watch();
    });
  };
  // A default stop_token can never be stopped, so no poll is set up and nothing here stops io.
  if (stop.stop_possible()) watch();
  std::vector<std::thread> pool;
  // The calling thread runs io as well, so an io_threads of 2 starts one extra thread, and values
  // below 2 start none.
  for (int i = 1; i < limits.io_threads; ++i) pool.emplace_back([&io] { io.run(); });
  io.run();
  for (auto& t : pool) t.join();
  // After the I/O threads have returned, this waits for worker tasks already posted to finish.
  workers.join();
}

}  // namespace nh3::dashboard
