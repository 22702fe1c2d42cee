// The dashboard's HTTP server: Boost.Beast on 0.0.0.0:port, requests served concurrently by a
// fixed pool of threads, keep-alive with an idle time-out, bounded request bodies and a bounded
// number of open connections. What to answer is the handler's business (see page_handler.h);
// this file only moves bytes.
#pragma once

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <functional>

namespace nh3 {

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;
using HttpResponse = boost::beast::http::response<boost::beast::http::string_body>;
using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

struct HttpLimits {
  std::size_t max_body_bytes = 1 << 20;
  std::size_t max_connections = 256;
  int idle_seconds = 30;
  int threads = 8;
};

// Serves until the process ends. Throws std::runtime_error when the port cannot be bound.
void serve_http(long long port, HttpHandler handler, HttpLimits limits = {});

}  // namespace nh3
