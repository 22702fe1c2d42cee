// Throughput of nh3-boards. The intake benchmarks use the simulator as their load, so it must
// never be the bottleneck: one simulator thread has to put at least 200,000 records per second
// on loopback. Three figures, measured in the same run:
//   - the generator alone (values + JSON text, no socket): the simulator's own ceiling;
//   - the whole fleet runner (4 boards, unbounded rate, TCP) into a sink that drops everything;
//   - raw loopback writes of ready-made lines of the same size: what the transport alone costs,
//     the floor under which no simulator can go.
// Each is given per second of the simulator thread's CPU time (the "one core" figure, steady on a
// busy machine) and per second of wall-clock time.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "boards/board_model.h"
#include "boards/fleet_plan.h"
#include "boards/fleet_runner.h"
#include "boards/options.h"
#include "ground/platform.h"
#include "boards/record_json.h"

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace nh3::boards;

constexpr double kGoalRecordsPerS = 200000;
constexpr long long kRecordsPerBoard = 250000;
constexpr int kBoards = 4;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Rate {
  double per_cpu_s = 0;
  double per_wall_s = 0;
};

// Runs work on this thread; it returns how many records it made.
template <class Work>
Rate measure(Work work) {
  const double cpu0 = nh3::ground::thread_cpu_seconds();
  const auto start = Clock::now();
  const auto records = static_cast<double>(work());
  return {records / (nh3::ground::thread_cpu_seconds() - cpu0), records / seconds_since(start)};
}

// Accepts connections on 127.0.0.1 and reads each to its end on a thread of its own.
struct Sink {
  asio::io_context io;
  tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::address_v4::loopback(), 0)};
  std::atomic<long long> bytes{0};
  std::vector<std::thread> readers;
  std::thread acceptor_thread;
  std::atomic<bool> stopping{false};

  Sink() {
    acceptor_thread = std::thread([this] {
      for (;;) {
        boost::system::error_code ec;
        tcp::socket socket = acceptor.accept(ec);
        if (ec || stopping) return;
        readers.emplace_back([this, s = std::move(socket)]() mutable {
          std::vector<char> buffer(256 * 1024);
          boost::system::error_code rec;
          for (;;) {
            const std::size_t n = s.read_some(asio::buffer(buffer), rec);
            if (rec) return;
            bytes += static_cast<long long>(n);
          }
        });
      }
    });
  }
  unsigned short port() const { return acceptor.local_endpoint().port(); }
  ~Sink() {
    stopping = true;
    // Wake the blocking accept with one last connection.
    boost::system::error_code ec;
    tcp::socket poke(io);
    poke.connect(acceptor.local_endpoint(), ec);
    acceptor_thread.join();
    for (auto& r : readers) r.join();
  }
};

// Lines as the fleet makes them, to learn their size and to feed the raw floor.
std::string sample_lines(std::size_t count) {
  FieldSettings field;
  field.rate = 0;
  const Board board = make_board(field, 0);
  std::string lines;
  for (std::size_t k = 0; k < count; ++k) {
    append_record_json(lines, board.device_id, reading_at(board, record_time_s(board, 0, static_cast<long long>(k))));
    lines.push_back('\n');
  }
  return lines;
}

long long generate() {
  FieldSettings field;
  field.rate = 0;
  const Board board = make_board(field, 0);
  std::string out;
  constexpr long long N = 500000;
  for (long long k = 0; k < N; ++k) {
    append_record_json(out, board.device_id, reading_at(board, record_time_s(board, 0, k)));
    out.push_back('\n');
    if (out.size() > 64 * 1024) out.clear();
  }
  return N;
}

long long run_fleet_into(Sink& sink) {
  Options options;
  options.field.boards = kBoards;
  options.field.rate = 0;
  options.count = kRecordsPerBoard;
  options.discovery = false;
  options.tcp_port = sink.port();
  options.quiet = true;
  const FleetResult result = run_fleet(options, [](const std::string&) {}, false);
  long long records = 0, errors = 0;
  for (const auto& b : result.boards) {
    records += b.records;
    errors += b.errors();
  }
  if (errors > 0 || records != kBoards * kRecordsPerBoard)
    std::printf("boards_bench: fleet run incomplete: %lld records, %lld errors\n", records, errors);
  return records;
}

long long write_raw(Sink& sink, const std::string& block, std::size_t lines_per_block) {
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), sink.port()));
  const long long blocks = kBoards * kRecordsPerBoard / static_cast<long long>(lines_per_block);
  for (long long i = 0; i < blocks; ++i) asio::write(socket, asio::buffer(block));
  socket.close();
  return blocks * static_cast<long long>(lines_per_block);
}

void print(const char* what, const Rate& r, const char* note) {
  std::printf("boards_bench: %-32s %10.0f %14.0f   %s\n", what, r.per_cpu_s, r.per_wall_s, note);
}

}  // namespace

int main() {
  const std::string block = sample_lines(256);  // one write of the fleet runner at full speed
  Sink sink;
  const Rate generator = measure(generate);
  const Rate fleet = measure([&] { return run_fleet_into(sink); });
  const Rate raw = measure([&] { return write_raw(sink, block, 256); });
  const std::string goal = "goal " + std::to_string(static_cast<long long>(kGoalRecordsPerS)) +
                           " per CPU second: " + (fleet.per_cpu_s >= kGoalRecordsPerS ? "met" : "NOT MET");
  std::printf("boards_bench: records of %.0f bytes on average\n", static_cast<double>(block.size()) / 256);
  std::printf("boards_bench: %-32s %10s %14s\n", "records per second of", "CPU", "wall clock");
  print("generator alone", generator, "");
  print("fleet runner -> loopback sink", fleet, goal.c_str());
  print("floor: raw loopback writes", raw, "(same lines, ready-made)");
  return 0;
}
