// Intake throughput: K telemetry records sent over TCP and over WebSocket, through 1 and through
// 50 connections, counted from the first byte sent until every row is in the journals. Each
// figure is printed next to the floor, measured right before it in the same run (the machine's
// load drifts): a plain loop that opens a file, appends one row of the same size and closes it,
// K times.
//
// The TCP and WebSocket listeners run in this process on free loopback ports, with the data folder in
// a fresh temporary folder; their console lines are sent to the null device. Each connection's
// records are prepared beforehand and written in one go, so the figure is the station's, not
// the client's. Every scenario runs 3 times; the best run counts. For reference, the journal
// writer alone (journal_record in a loop, no network) is measured too.
//
// Usage: intake_bench [K]   (K defaults to 20000)
#include "bench_net.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ground/station_config.h"
#include "journal/format.h"
#include "ground/platform.h"
#include "intake/record_row.h"
#include "ground/json.h"
#include "intake/tcp_listener.h"
#include "intake/ws_listener.h"
#include "support/ws_client.h"

#ifdef _WIN32
#include <io.h>
#define dup _dup
#define fileno _fileno
constexpr const char* kNullDevice = "NUL";
#else
#include <unistd.h>
constexpr const char* kNullDevice = "/dev/null";
#endif

namespace {

namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;
namespace fs = std::filesystem;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 3;
// The settings of the listeners run in this process (data folder and ports), fixed at start.
nh3::ground::StationConfig station;
std::FILE* report = stdout;  // the real standard output; the station's lines go to the null device

// A full record as a board sends it; ts_ms keeps 7 digits so every row of a journal has one size.
std::string record(const std::string& device, int i) {
  return "{\"deviceId\":\"" + device + "\",\"ts_ms\":" + std::to_string(1000000 + i) +
         ",\"freq_hz\":12345.678,\"r2_raw_ohm\":152340.456,\"r2_deriv_corr_ohm\":151000.5,"
         "\"r2_kalman_corr_ohm\":150500.25,\"kal_a0\":0.5,\"kal_a1\":-0.002,\"nh3_kal_ppb\":123.4,"
         "\"nh3_deriv_ppb\":120.1,\"t_c\":21.5,\"rh_pct\":45.2,\"p_hpa\":1013.2,\"vbat\":3.91,\"soc\":87}";
}

// The journal row a record becomes (times are always 23 characters).
std::string row_of(const std::string& device, const std::string& rec, std::string_view src) {
  const std::string t(23, '0');
  return nh3::intake::build_live_row(device, t, t, src, nh3::ground::parse_json(rec));
}

template <class Socket>
void connect_with_retry(Socket& socket, int port) {
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), static_cast<unsigned short>(port));
  for (int attempt = 0;; ++attempt) {
    boost::system::error_code ec;
    socket.connect(endpoint, ec);
    if (!ec) return;
    socket.close(ec);
    if (attempt == 250) throw std::runtime_error("cannot connect to port " + std::to_string(port));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

struct Journal {
  fs::path path;
  std::uintmax_t expected_size;
};

bool all_written(const std::vector<Journal>& journals) {
  for (const auto& j : journals) {
    std::error_code ec;
    const auto size = fs::file_size(j.path, ec);
    if (ec || size < j.expected_size) return false;
  }
  return true;
}

// Seconds from the first byte sent until every journal holds all its rows.
double run_intake(bool websocket_intake, int connections, int total, const std::string& tag) {
  asio::io_context io;
  std::vector<std::string> payloads(static_cast<std::size_t>(connections));
  std::vector<Journal> journals;
  const std::string_view src = websocket_intake ? "ws" : "tcp";
  const std::size_t header_size = nh3::journal::kLiveHeader.size() + nh3::ground::kLineEnd.size();
  for (int c = 0; c < connections; ++c) {
    const std::string device = "bench-" + tag + "-" + std::to_string(c);
    const int count = total / connections + (c < total % connections ? 1 : 0);
    std::string& bytes = payloads[static_cast<std::size_t>(c)];
    for (int i = 0; i < count; ++i) {
      const std::string rec = record(device, i);
      bytes += websocket_intake ? nh3::test::ws_frame(c % 2 ? 0x2 : 0x1, rec) : rec + "\n";
    }
    const std::size_t row_size = row_of(device, record(device, 0), src).size();
    journals.push_back({nh3::journal::journal_path(station.data_dir, device), header_size + row_size * static_cast<std::size_t>(count)});
  }

  // Connections are opened (and upgraded for WebSocket intake) before the clock starts.
  std::vector<websocket::stream<tcp::socket>> sockets;
  sockets.reserve(static_cast<std::size_t>(connections));
  for (int c = 0; c < connections; ++c) {
    sockets.emplace_back(io);
    const int port = static_cast<int>(websocket_intake ? station.ws_port : station.tcp_port);
    connect_with_retry(sockets.back().next_layer(), port);
    if (websocket_intake) sockets.back().handshake("127.0.0.1", "/ws");
  }

  const auto start = Clock::now();
  std::vector<std::thread> senders;
  for (int c = 0; c < connections; ++c)
    senders.emplace_back([&, c] { asio::write(sockets[static_cast<std::size_t>(c)].next_layer(), asio::buffer(payloads[static_cast<std::size_t>(c)])); });
  while (!all_written(journals)) std::this_thread::sleep_for(std::chrono::microseconds(200));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (auto& t : senders) t.join();
  for (auto& s : sockets) {
    boost::system::error_code ec;
    if (websocket_intake) s.close(websocket::close_code::normal, ec);
    else s.next_layer().close(ec);
  }
  for (const auto& j : journals) fs::remove(j.path);
  return seconds;
}

// The floor: open, append one row, close, total times, on the same file system.
double run_floor(int total) {
  const std::string device = "bench-floor";
  const std::string row = row_of(device, record(device, 0), "tcp");
  const fs::path path = station.data_dir / "floor.csv";
  const std::string path_text = path.string();
  const auto start = Clock::now();
  for (int i = 0; i < total; ++i) {
    std::FILE* f = std::fopen(path_text.c_str(), "ab");
    if (!f) throw std::runtime_error("cannot open " + path_text);
    std::fwrite(row.data(), 1, row.size(), f);
    std::fclose(f);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  fs::remove(path);
  return seconds;
}

// The road every record takes once decoded, without any network: where the listeners' own
// cost ends and the journal writer's begins.
double run_writer_alone(int total, const std::string& tag) {
  const std::string device = "bench-" + tag;
  const nh3::ground::JsonValue rec = nh3::ground::parse_json(record(device, 0));
  const auto start = Clock::now();
  for (int i = 0; i < total; ++i) nh3::intake::journal_record(station.data_dir, rec, "tcp");
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  fs::remove(nh3::journal::journal_path(station.data_dir, device));
  return seconds;
}

template <class F>
double best_of_runs(F run) {
  double best = 1e300;
  for (int r = 0; r < kRuns; ++r) best = std::min(best, run(r));
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int total = argc > 1 ? std::atoi(argv[1]) : 20000;
  if (total < 50) {
    std::fprintf(stderr, "usage: intake_bench [K >= 50]\n");
    return 2;
  }
  // Keep the real standard output for the report; the station's console lines go nowhere.
  report = fdopen(dup(fileno(stdout)), "w");
  if (!report || !std::freopen(kNullDevice, "w", stdout)) return 1;

  std::random_device rd;
  station.data_dir = fs::temp_directory_path() / ("nh3-intake-bench-" + std::to_string(rd()));
  fs::create_directories(station.data_dir);
  station.tcp_port = bench::free_port();
  station.ws_port = bench::free_port();
  std::thread([] { nh3::intake::run_tcp_listener(station); }).detach();
  std::thread([] { nh3::intake::run_ws_listener(station); }).detach();

  const std::size_t row_size = row_of("bench-tcp1-0", record("bench-tcp1-0", 0), "tcp").size();
  std::fprintf(report, "intake benchmark: K=%d records, rows of %zu bytes, journals in %s\n", total, row_size,
               station.data_dir.string().c_str());
  std::fprintf(report, "best of %d runs each; the floor is measured again right before each line (goal: 50%% of it)\n",
               kRuns);
  std::fprintf(report, "  %-34s %12s %14s %11s\n", "", "records/s", "floor rows/s", "of floor");

  const struct {
    const char* name;
    bool network;
    bool websocket;
    int connections;
  } scenarios[] = {
      {"journal writer alone, no network", false, false, 0},
      {"tcp, 1 connection", true, false, 1},
      {"tcp, 50 connections", true, false, 50},
      {"ws, 1 connection", true, true, 1},
      {"ws, 50 connections", true, true, 50},
  };
  for (const auto& s : scenarios) {
    const double floor_rate = total / best_of_runs([&](int) { return run_floor(total); });
    const std::string base = std::string(s.websocket ? "ws" : "tcp") + std::to_string(s.connections);
    const double rate = total / best_of_runs([&](int r) {
      const std::string tag = base + "r" + std::to_string(r);
      return s.network ? run_intake(s.websocket, s.connections, total, tag) : run_writer_alone(total, tag);
    });
    std::fprintf(report, "  %-34s %12.0f %14.0f %10.1f%%\n", s.name, rate, floor_rate, 100.0 * rate / floor_rate);
    std::fflush(report);
  }
  std::error_code ec;
  fs::remove_all(station.data_dir, ec);
  std::fflush(report);
  std::_Exit(0);  // the listener threads never end; skip static destruction under them
}
