#include "dashboard/http_server.h"

#include <atomic>
#include <boost/asio/io_context.hpp>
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
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "ground/listener.h"

namespace nh3::dashboard {



namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;

namespace {

struct ServerState {
  HttpHandler handler;
  HttpLimits limits;
  asio::thread_pool* workers = nullptr;
  std::atomic<std::size_t> open_connections{0};
  std::atomic<std::size_t> queued_requests{0};
};

HttpResponse plain_answer(http::status status, unsigned version, std::string text) {
  HttpResponse response{status, version};
  response.set(http::field::content_type, "text/plain; charset=utf-8");
  response.body() = std::move(text);
  return response;
}

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, std::shared_ptr<ServerState> server)
      : stream_(std::move(socket)), server_(std::move(server)) {}
  ~Session() { --server_->open_connections; }

  void start() { read_request(); }

 private:
  beast::tcp_stream stream_;
  std::shared_ptr<ServerState> server_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  HttpResponse response_;

  void read_request() {
    parser_.emplace();
    parser_->body_limit(server_->limits.max_body_bytes);
    parser_->header_limit(static_cast<std::uint32_t>(server_->limits.max_header_bytes));
    stream_.expires_after(std::chrono::seconds(server_->limits.idle_seconds));
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
  }

  void on_read(beast::error_code ec) {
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
    if (++server_->queued_requests > server_->limits.max_queued_requests) {
      --server_->queued_requests;
      HttpResponse busy = plain_answer(http::status::service_unavailable, request->version(), "busy");
      busy.set(http::field::retry_after, "1");
      return finish(*request, std::move(busy));
    }
    asio::post(*server_->workers, [self = shared_from_this(), request] {
      HttpResponse response;
      try {
        response = self->server_->handler(*request);
      } catch (const std::exception& e) {
        response = plain_answer(http::status::internal_server_error, request->version(), e.what());
      }
      --self->server_->queued_requests;
      asio::post(self->stream_.get_executor(), [self, request, response = std::move(response)]() mutable {
        self->finish(*request, std::move(response));
      });
    });
  }

  void finish(const HttpRequest& request, HttpResponse&& response) {
    response.version(request.version());
    response.keep_alive(request.keep_alive());
    if (request.method() == http::verb::head) {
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

void accept_next(tcp::acceptor& acceptor, asio::io_context& io, const std::shared_ptr<ServerState>& server) {
  acceptor.async_accept(asio::make_strand(io), [&acceptor, &io, server](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
    if (!ec) {
      if (++server->open_connections > server->limits.max_connections) {
        --server->open_connections;
        beast::error_code ignored;
        socket.close(ignored);  // over the bound: refuse rather than exhaust memory
      } else {
        std::make_shared<Session>(std::move(socket), server)->start();
      }
    }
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
  auto server = std::make_shared<ServerState>();
  server->handler = std::move(handler);
  server->limits = limits;
  server->workers = &workers;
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
  if (stop.stop_possible()) watch();
  std::vector<std::thread> pool;
  for (int i = 1; i < limits.io_threads; ++i) pool.emplace_back([&io] { io.run(); });
  io.run();
  for (auto& t : pool) t.join();
  workers.join();
}

}  // namespace nh3::dashboard
