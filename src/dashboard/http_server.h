// The dashboard's HTTP server: Boost.Beast on 0.0.0.0:port. A few I/O threads accept and move
// bytes; the handler runs on a separate, fixed pool of worker threads, so several reactions run
// at once while slow ones never hold up the sockets. Everything is bounded: open connections,
// request header and body sizes, requests waiting for a worker (beyond: 503), and the idle time
// of a kept-alive connection. What to answer is the handler's business (page_handler.h).
#pragma once

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <functional>
#include <stop_token>

namespace nh3::dashboard {

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;
using HttpResponse = boost::beast::http::response<boost::beast::http::string_body>;
// Called on a worker thread; may throw (the client then gets 500).
using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

struct HttpLimits {
  std::size_t max_body_bytes = 1 << 20;
  std::size_t max_header_bytes = 64 * 1024;
  std::size_t max_connections = 256;
  std::size_t max_queued_requests = 128;  // running or waiting for a worker
  int idle_seconds = 30;                  // to receive a whole request, or to send an answer
  int io_threads = 2;
  int worker_threads = 8;
};

// Serves until stop is requested (never, by default). Throws std::runtime_error when the port
// cannot be bound.
void serve_http(long long port, HttpHandler handler, HttpLimits limits = {}, std::stop_token stop = {});

}  // namespace nh3::dashboard
