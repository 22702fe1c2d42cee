// The dashboard's HTTP serving on the real executable: keep-alive, limits, bad requests and
// floods of connections or calls, after which the station still answers.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <future>

#include "dashboard/http_server.h"
#include "support/station.h"

namespace nh3::test {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::ip::tcp;

// One keep-alive connection to the dashboard.
class HttpClient {
 public:
  explicit HttpClient(int port) : socket_(io_) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {  // the dashboard starts serving just after the banner
      boost::system::error_code ec;
      socket_.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)), ec);
      if (!ec) return;
      socket_.close();
      if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("dashboard not reachable");
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  http::response<http::string_body> call(http::verb method, const std::string& target, const std::string& body = {},
                                         bool keep_alive = true) {
    http::request<http::string_body> request{method, target, 11};
    request.set(http::field::host, "127.0.0.1");
    request.keep_alive(keep_alive);
    request.body() = body;
    request.prepare_payload();
    http::write(socket_, request);
    return read(method == http::verb::head);
  }

  http::response<http::string_body> read(bool head = false) {
    http::response_parser<http::string_body> parser;
    parser.skip(head);  // the answer to HEAD announces a body that does not follow
    parser.body_limit(64 << 20);
    http::read(socket_, buffer_, parser);
    return parser.release();
  }

  void send_raw(const std::string& bytes) { asio::write(socket_, asio::buffer(bytes)); }

 private:
  asio::io_context io_;
  tcp::socket socket_;
  boost::beast::flat_buffer buffer_;
};

TEST(DashboardHttp, KeepAlivePageAssetsAndReactionsOnOneConnection) {
  Station station;
  HttpClient client(station.dash_port);
  const auto page = client.call(http::verb::get, "/");
  ASSERT_EQ(page.result(), http::status::ok);
  EXPECT_NE(page.body().find("\"id\":\"tab-content\""), std::string::npos);
  // The page script, and the chart library that the page names for its script to load later.
  for (const auto& [before, path] : {std::pair{"<script src=\"", "/assets/app."},
                                     {"<meta name=\"nh3-chart-library\" content=\"", "/assets/chartlib."}}) {
    const auto at = page.body().find(before);
    ASSERT_NE(at, std::string::npos) << before;
    const auto from = at + std::string_view(before).size();
    const std::string script = page.body().substr(from, page.body().find('"', from) - from);
    EXPECT_TRUE(script.starts_with(path)) << script;
    const auto asset = client.call(http::verb::get, script);
    EXPECT_EQ(asset.result(), http::status::ok);
    EXPECT_GT(asset.body().size(), 50000u);
  }
  const auto head = client.call(http::verb::head, "/");
  EXPECT_EQ(head.result(), http::status::ok);
  EXPECT_EQ(head[http::field::content_length], std::to_string(page.body().size()));
  const auto tabs = client.call(http::verb::post, "/reactions/build_tabs", R"([["A"],"A"])");
  EXPECT_EQ(tabs.result(), http::status::ok);
  EXPECT_EQ(tabs[http::field::content_type], "application/json");
  const auto broker = client.call(http::verb::post, "/reactions/refresh_broker_card", "[1]");
  EXPECT_NE(broker.body().find("Broker: WS=0 clients, TCP=0 clients, dernière donnée il y a "), std::string::npos);
}

TEST(DashboardHttp, OversizedAndMalformedRequestsGet4xx) {
  Station station;
  {
    // A body announced over the limit is refused from its header alone (sending all of it could
    // meet a closed connection halfway).
    HttpClient client(station.dash_port);
    client.send_raw("POST /reactions/build_tabs HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                    "Content-Length: " + std::to_string(2 << 20) + "\r\n\r\n[");
    EXPECT_EQ(client.read().result(), http::status::payload_too_large);
  }
  {
    HttpClient client(station.dash_port);
    client.send_raw("GARBAGE\r\n\r\n");
    EXPECT_EQ(client.read().result(), http::status::bad_request);
  }
  {
    HttpClient client(station.dash_port);
    client.send_raw("GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(100000, 'a') + "\r\n\r\n");
    EXPECT_EQ(client.read().result(), http::status::payload_too_large);
  }
  HttpClient client(station.dash_port);
  EXPECT_EQ(client.call(http::verb::post, "/reactions/render_tab", R"([1,"overview",5,null,"abc",5])").result(),
            http::status::bad_request);
  EXPECT_EQ(client.call(http::verb::get, "/").result(), http::status::ok);
  EXPECT_EQ(station.count_lines("reaction"), 0u) << "a malformed call prints nothing";
}

// Also run under ThreadSanitizer (the name holds "Concurrency").
TEST(DashboardHttpConcurrency, FloodsAreBoundedAndTheStationRecovers) {
  Station station;
  HttpClient first(station.dash_port);
  EXPECT_EQ(first.call(http::verb::get, "/").result(), http::status::ok);
  {
    // Far more idle connections than the server keeps: the surplus is refused, nothing breaks.
    std::vector<std::unique_ptr<TcpClient>> idle;
    for (int i = 0; i < 400; ++i) {
      try {
        idle.push_back(std::make_unique<TcpClient>(station.dash_port));
      } catch (const std::exception&) {
      }
    }
  }
  // Many concurrent calls, each on its own connection.
  std::vector<std::future<http::status>> calls;
  for (int i = 0; i < 60; ++i)
    calls.push_back(std::async(std::launch::async, [&] {
      HttpClient client(station.dash_port);
      return client.call(http::verb::post, "/reactions/refresh_devices_cb", "[1,0,null]", false).result();
    }));
  int answered = 0;
  for (auto& call : calls) {
    const http::status status = call.get();
    EXPECT_TRUE(status == http::status::ok || status == http::status::service_unavailable) << status;
    answered += status == http::status::ok;
  }
  EXPECT_GT(answered, 0);
  HttpClient after(station.dash_port);
  EXPECT_EQ(after.call(http::verb::get, "/").result(), http::status::ok);
}


// Connections that hold the server without finishing a request, from the same address as the
// page loads: the page still loads while they stay.
TEST(DashboardHttp, ConnectionsHeldWithoutARequestDoNotLockOutThePage) {
  Station station;
  const struct {
    const char* what;
    std::string bytes;
  } holds[] = {
      {"silent connections", ""},
      {"half-sent request headers", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: a"},
      {"connections kept alive after an answer", "HEAD /nothing HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"},
  };
  for (const auto& hold : holds) {
    std::vector<std::unique_ptr<TcpClient>> held;
    for (int i = 0; i < 300; ++i) {
      held.push_back(std::make_unique<TcpClient>(station.dash_port));
      try {
        if (!hold.bytes.empty()) held.back()->send(hold.bytes);
      } catch (const std::runtime_error&) {
        // already closed by the station: it holds no slot
      }
    }
    for (int load = 0; load < 3; ++load)
      EXPECT_EQ(http_get(station.dash_port, "/").rfind("HTTP/1.1 200 OK", 0), 0u) << hold.what << ", load " << load;
  }
}

TEST(DashboardHttp, AHeaderSentByteByByteIsCutOffWhileAnIdleKeptAliveConnectionStays) {
  Station station;
  HttpClient kept(station.dash_port);
  EXPECT_EQ(kept.call(http::verb::get, "/").result(), http::status::ok);

  TcpClient slow(station.dash_port);
  const std::string header = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string(100, 'a');
  bool closed = false;
  for (std::size_t i = 0; i < 24 && !closed; ++i) {  // one byte each 500 ms, 12 s at most
    try {
      slow.send(header.substr(i, 1));
    } catch (const std::runtime_error&) {
      closed = true;
      break;
    }
    closed = slow.closed_by_peer(std::chrono::milliseconds(500));
  }
  EXPECT_TRUE(closed) << "a header still incomplete after 12 s must have been cut off";
  // Waiting for the next request is not sending one slowly: the kept-alive connection, idle
  // as long, is still served.
  EXPECT_EQ(kept.call(http::verb::head, "/").result(), http::status::ok);
}

// A Transfer-Encoding whose last coding is not chunked leaves the body's length unknown: the
// request is refused and the connection closed, so the body is never read as a request.
TEST(DashboardHttp, TransferEncodingNotEndingInChunkedIsRefusedAndCloses) {
  Station station;
  const std::string smuggled = "GET /smuggled HTTP/1.1\r\nHost: x\r\n\r\n";
  const struct {
    std::string encoding;
    std::string body;
    int status;
  } cases[] = {
      {"chunked", "3\r\n[1]\r\n0\r\n\r\n", 200},
      {"gzip", smuggled, 400},
      {"identity", smuggled, 400},
      {"chunked, gzip", smuggled, 400},
      {"chunked, identity", smuggled, 400},
  };
  for (const auto& c : cases) {
    TcpClient client(station.dash_port);
    client.send("POST /reactions/refresh_broker_card HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                "Transfer-Encoding: " + c.encoding + "\r\n\r\n" + c.body);
    const std::string received = client.receive_all(std::chrono::seconds(3));
    EXPECT_EQ(received.rfind("HTTP/1.1 " + std::to_string(c.status), 0), 0u) << c.encoding << ": " << received;
    std::size_t answers = 0;
    for (auto at = received.find("HTTP/1.1 "); at != std::string::npos; at = received.find("HTTP/1.1 ", at + 1)) ++answers;
    EXPECT_EQ(answers, 1u) << c.encoding << ": " << received;
    if (c.status == 400) {
      EXPECT_TRUE(client.closed_by_peer(std::chrono::seconds(1))) << c.encoding;
    }
  }
}

// The server in this process, its descriptors all taken: a waiting connection makes every accept
// fail, and the server must wait between attempts instead of spinning its I/O threads.
TEST(DashboardHttpAccept, FailingAcceptsPauseInsteadOfSpinning) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizers' own checks open a pipe to probe memory; with no descriptor left in this
  // process they report sound objects as broken. The normal build runs this test.
  GTEST_SKIP() << "needs free descriptors for the sanitizers' checks";
#endif
  const int port = free_port();
  std::stop_source stop;
  std::thread server([&] {
    dashboard::serve_http(port, [](const dashboard::HttpRequest& request) {
      return dashboard::HttpResponse{boost::beast::http::status::ok, request.version()};
    }, {}, stop.get_token());
  });
  EXPECT_NE(http_get(port, "/").find("200 OK"), std::string::npos);

  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  std::vector<int> filler;
  const int probe = open("/dev/null", O_RDONLY);
  rlimit low = saved;
  low.rlim_cur = static_cast<rlim_t>(probe + 64);
  close(probe);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;) filler.push_back(fd);
  close(filler.back());
  filler.pop_back();
  {
    TcpClient waiting(port);  // takes the last descriptor; the server cannot accept it
    const auto cpu = [] {
      rusage usage{};
      getrusage(RUSAGE_SELF, &usage);
      return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
             static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    };
    const double before = cpu();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_LT(cpu() - before, 0.4) << "CPU seconds used in 2 s while accepts fail";
    for (const int fd : filler) close(fd);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  }
  EXPECT_NE(http_get(port, "/").find("200 OK"), std::string::npos) << "accepting again once descriptors are free";
  stop.request_stop();
  server.join();
}

}  // namespace
}  // namespace nh3::test
