// Dashboard benchmark (see CMakeLists.dashboard.cmake for the command).
//
// 1. Tick: the four reactions that hang on a page's tick, called through the reaction table
//    with the JSON the page sends (decoding and encoding included), for the overview with the
//    four devices selected and for one device tab. Median and 95th percentile of 40 ticks after
//    3 warm-up ticks; the journal cache is warm from then on ("steady state").
//    Floor: one call of a reaction that does nothing (on_reset) through the same path.
// 2. Throughput: 50 loopback clients, each on its own keep-alive connection, call a reaction
//    as fast as answers come, for 3 s. Floor: the same clients against the same server with a
//    handler that answers a fixed 2-byte body at once (what HTTP alone costs on this machine).
#include "bench_net.h"

#include <algorithm>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stop_token>
#include <thread>
#include <vector>

#include "dashboard/page_description.h"
#include "intake/broker_state.h"
#include "journal/format.h"
#include "bench_report.h"
#include "ground/local_time.h"
#include "ground/platform.h"
#include "dashboard/http_server.h"
#include "dashboard/page_handler.h"
#include "dashboard/reaction_table.h"
#include "intake/record_row.h"
#include "ground/json.h"

namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace http = boost::beast::http;
using Clock = std::chrono::steady_clock;
using namespace nh3;
using namespace nh3::ground;
using namespace nh3::journal;
using namespace nh3::dashboard;

namespace {

// What the station hands the dashboard; set up once at the start of main.
DashboardContext context;

// Four journals of 200,000 rows, one row a second, so each spans about 55.6 hours ending at the
// run's start; the 240 passed to render_tab below therefore keeps about the last 14,400 rows of
// each.
constexpr int kJournals = 4;
constexpr int kRows = 200000;
constexpr int kClients = 50;
constexpr auto kRunTime = std::chrono::seconds(3);

// Writes the live header, then one row per second whose values cycle through small moduli of the
// row index (97, 13, 17, 19, 7, 5, 10), so the columns are not constant. The timestamp string
// fills both of the first two fields.
void write_journal(const fs::path& path, const std::string& device, int rows) {
  std::ofstream out(path, std::ios::binary);
  out << kLiveHeader << kLineEnd;
  // Start is set `rows` seconds back, so row i lands at start + i s and the last row (i = rows -
  // 1) lands one second before now.
  const LocalTime start = local_now() - std::chrono::milliseconds(static_cast<long long>(rows) * 1000);
  char line[512];
  for (int i = 0; i < rows; ++i) {
    const std::string t = format_iso_ms(start + std::chrono::milliseconds(i * 1000LL));
    const int n = std::snprintf(line, sizeof line,
                                "%s,%s,%d,%.2f,%.2f,%.2f,%.2f,0.0123,-0.456,%.1f,%.1f,%.1f,%.1f,1013.2,3.91,87,%s,tcp",
                                t.c_str(), t.c_str(), 1000 + i * 1000, 31250.5 + i % 97, 152340.46 + i % 13,
                                151000.0 + i % 17, 150500.0 + i % 19, 412.3 + i % 7, 398.1 + i % 5, 21.4 + (i % 10) * 0.1,
                                45.3 + (i % 10) * 0.1, device.c_str());
    out.write(line, n);
    out << kLineEnd;
  }
}

// Milliseconds elapsed on the steady clock, as a double so sub-millisecond calls keep their
// fraction.
double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes the same path a page request takes: it looks the reaction up by name, parses the JSON
// inputs and runs it. An unbound name or an empty answer throws, so a failed call ends the
// benchmark instead of being timed.
void call(std::string_view reaction, const std::string& inputs) {
  const ReactionBinding* binding = find_reaction(reaction);
  if (!binding) throw std::runtime_error("no reaction " + std::string(reaction));
  const std::string answer = answer_reaction(context, *binding, parse_json(inputs));
  if (answer.empty()) throw std::runtime_error("empty answer");
}

// Both in milliseconds, read from the sorted samples of time_runs.
struct Spread {
  double median, p95;
};

// The warm-up calls are not timed. Runs must be at least 1, or the indexing below reads an empty
// vector. With 40 runs, the median is sample 20 (the upper of the two middle ones) and p95 is
// sample min(39, 38) = 38.
template <class Fn>
Spread time_runs(int warmups, int runs, Fn&& fn) {
  for (int i = 0; i < warmups; ++i) fn();
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    fn();
    ms.push_back(ms_since(start));
  }
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 95 / 100)]};
}

// One page tick: its reactions in the order the page calls them, each with the positional JSON
// array it sends. Selection is the JSON array text of device names built in main.
void tick(const std::string& tab, const std::string& selection) {
  call("refresh_devices_cb", "[1,0," + selection + "]");
  call("refresh_broker_card", "[1]");
  // Only timed when the table binds write_records, so the reported count of reactions follows the
  // table.
  if (find_reaction("write_records"))  // recording off: what every tick of a page costs
    call("write_records", "[1," + selection + ",false,{},\"/tmp/nh3-bench-records\",null]");
  call("render_tab", "[1,\"" + tab + "\"," + selection + ",1,null,240]");
}

// Requests answered per second by 50 keep-alive clients calling one target.
double throughput(int port, const std::string& target, const std::string& body) {
  // Shared by every client thread; answered counts only 200 answers, and failed makes only the
  // first failure print.
  std::atomic<long long> answered{0};
  std::atomic<bool> failed{false};
  // Each client checks the deadline before sending, so the request in flight at the deadline still
  // completes and is counted.
  const auto deadline = Clock::now() + kRunTime;
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c)
    clients.emplace_back([&] {
      try {
        asio::io_context io;
        asio::ip::tcp::socket socket(io);
        socket.connect({asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)});
        // One buffer for the connection's whole life, because a read may take bytes past the end
        // of one response that belong to the next.
        boost::beast::flat_buffer buffer;
        // Built once and resent unchanged. HTTP/1.1 keeps the connection alive by default, and
        // prepare_payload sets Content-Length from the body.
        http::request<http::string_body> request{http::verb::post, target, 11};
        request.set(http::field::host, "127.0.0.1");
        request.body() = body;
        request.prepare_payload();
        while (Clock::now() < deadline) {
          http::write(socket, request);
          http::response<http::string_body> response;
          http::read(socket, buffer, response);
          if (response.result() != http::status::ok) throw std::runtime_error(response.body());
          ++answered;
        }
      } catch (const std::exception& e) {
        // Any exception ends just this client's loop; the others keep counting until the deadline.
        if (!failed.exchange(true)) std::fprintf(stderr, "client failed: %s\n", e.what());
      }
    });
  // Timing starts once every thread is launched and ends when the last one joins, so it covers
  // each client's final request after the deadline.
  const auto start = Clock::now();
  for (auto& t : clients) t.join();
  return static_cast<double>(answered) / (ms_since(start) / 1000.0);
}

}  // namespace

int main() {
  // A random suffix keeps concurrent runs from sharing, or deleting, each other's journals.
  const fs::path root = fs::temp_directory_path() / ("nh3-dashboard-bench-" + std::to_string(std::random_device{}()));
  const fs::path data_dir = root / "data";
  fs::create_directories(data_dir);
  context.config.data_dir = data_dir;
  context.broker_text = intake::broker_status_text;
  std::printf("writing %d journals of %d rows in %s ...\n", kJournals, kRows, data_dir.string().c_str());
  std::string selection = "[";
  for (int j = 0; j < kJournals; ++j) {
    const std::string device = "ESP32_BENCH" + std::to_string(j);
    write_journal(journal_path(data_dir, device), device, kRows);
    selection += (j ? ",\"" : "\"") + device + "\"";
  }
  selection += "]";
  // The page HTML is built only after the journals and broker text are in place, so the context is
  // complete before any reaction runs.
  context.page_html = build_page_html(context);

  std::printf("\n== tick of one page (server time, %s) ==\n",
              find_reaction("write_records") ? "4 reactions" : "3 reactions bound so far; write_records not yet");
  // The floor is a reaction that does nothing, so it shows what lookup, JSON decoding and encoding
  // cost on their own.
  const Spread floor = time_runs(3, 40, [] { call("on_reset", "[1]"); });
  const Spread overview = time_runs(3, 40, [&] { tick("overview", selection); });
  const Spread device = time_runs(3, 40, [&] { tick("ESP32_BENCH0", selection); });
  bench::report("tick, overview of 4 devices (median)", overview.median, "ms", "empty reaction call", floor.median,
                "< 10 ms", overview.median < 10);
  bench::report("tick, overview of 4 devices (p95)", overview.p95, "ms", "empty reaction call", floor.median, "< 10 ms",
                overview.p95 < 10);
  bench::report("tick, device tab (median)", device.median, "ms", "empty reaction call", floor.median, "< 10 ms",
                device.median < 10);
  bench::report("tick, device tab (p95)", device.p95, "ms", "empty reaction call", floor.median, "< 10 ms",
                device.p95 < 10);
  std::printf("\n== reaction endpoint, %d concurrent keep-alive clients, %lld s each ==\n", kClients,
              static_cast<long long>(kRunTime.count()));
  // Both servers get the same limits, four queued requests per client, so the floor differs from
  // the real run only in its handler.
  HttpLimits limits;
  limits.max_queued_requests = 4 * kClients;
  // free_port never returns the same number twice in a run, so this server and the one below
  // cannot collide.
  const int floor_port = bench::free_port();
  std::stop_source floor_stop;
  std::thread floor_server([&] {
    serve_http(
        floor_port,
        [](const HttpRequest& request) {
          HttpResponse response{http::status::ok, request.version()};
          response.body() = "[]";
          return response;
        },
        limits, floor_stop.get_token());
  });
  // Gives serve_http time to bind before the clients connect. A client that connected first would
  // be refused and drop out of the count.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const double transport = throughput(floor_port, "/reactions/nothing", "[1]");
  floor_stop.request_stop();
  // The floor server is stopped and joined before the real one starts, so the two never compete
  // for the machine.
  floor_server.join();
  const int port = bench::free_port();
  std::stop_source stop;
  std::thread server([&] { serve_http(
        port, [](const HttpRequest& request) { return handle_dashboard_request(context, request); }, limits,
        stop.get_token()); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The three targets run one after another against the same server, each for its own kRunTime.
  const double broker = throughput(port, "/reactions/refresh_broker_card", "[1]");
  const double devices = throughput(port, "/reactions/refresh_devices_cb", "[1,0," + selection + "]");
  const double render = throughput(port, "/reactions/render_tab", "[1,\"overview\"," + selection + ",1,null,240]");
  stop.request_stop();
  server.join();

  std::printf("%-44s %10.0f calls/s | floor: fixed answer %10.0f calls/s\n", "refresh_broker_card", broker, transport);
  std::printf("%-44s %10.0f calls/s | floor: fixed answer %10.0f calls/s\n", "refresh_devices_cb (4 journals)", devices,
              transport);
  std::printf("%-44s %10.0f calls/s | floor: fixed answer %10.0f calls/s\n", "render_tab, overview of 4 devices", render,
              transport);
  // The data directory lives under root, so removing root deletes every journal written above.
  fs::remove_all(root);
  return 0;
}
