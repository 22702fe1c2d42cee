// Recording and download benchmark (see CMakeLists.recording.cmake for the command).
//
// 1. Tick: one recording pass (write_records through the reaction table, with the JSON a page
//    sends) over 4 journals of 200,000 rows, one row per second, after 10 new rows per device;
//    the journal cache warm, as in a page's steady state. Median of 20 ticks.
//    Floor: the reading part of the same pass alone (load_data_multi and the 360-minute cut).
// 2. Download: the view of the last 240 minutes of the same 4 journals (4 x 14,400 rows), the
//    reaction call and the GET of the file over loopback HTTP, to the last byte. Best of 5.
//    Floor: writing the same bytes from memory to a file. Also printed: the time without HTTP,
//    and the CPU time of writing the text (what it costs whatever else the machine is doing).
// 3. Peak memory: the download of 4 x 200,000 rows (journals with a row every 50 ms, all of them
//    in the 240-minute window): the resident memory above its level before the click, sampled
//    every half millisecond, from the click until the answer is dropped. Next to the file's size;
//    the goal is at most the size plus 20 MB.
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stop_token>
#include <thread>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <unistd.h>

#include "ground/json.h"
#include "ground/local_time.h"
#include "ground/platform.h"
#include "journal/reader.h"
#include "tables/view_filters.h"
#include "bench_net.h"
#include "bench_report.h"
#include "dashboard/http_server.h"
#include "dashboard/page_handler.h"
#include "dashboard/reaction_table.h"
#include "journal_fixture.h"
#include "recording/view_file.h"

namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace http = boost::beast::http;
using namespace nh3;
using namespace nh3::dashboard;
using namespace nh3::ground;
using namespace nh3::journal;
using namespace nh3::tables;
using namespace std::chrono;

namespace {

constexpr int kDevices = 4;
constexpr std::size_t kRows = 200000;
const std::string kSelection = R"(["D0","D1","D2","D3"])";

fs::path fresh_folder(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / (name + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  return dir;
}

void write_file(const fs::path& path, const std::string& text, bool append = false) {
  std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

DashboardContext context;  // the data folder; nothing else is used here

std::string call(std::string_view reaction, const std::string& inputs) {
  return answer_reaction(context, *find_reaction(reaction), parse_json(inputs));
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Journals D0..D3 of kRows rows each, the last one `step` before now.
void write_journals(milliseconds step) {
  clear_journal_cache_for_tests();
  const LocalTime first = local_now() - step * static_cast<long long>(kRows);
  for (int d = 0; d < kDevices; ++d)
    write_file(context.config.data_dir / ("live_D" + std::to_string(d) + ".csv"), bench::journal_text("D" + std::to_string(d), kRows, first, step));
}

void bench_tick(const fs::path& records) {
  const std::string folder = utf8_from_path(records);
  const JsonValue on = parse_json(call("toggle_record", R"([1,false,")" + folder + R"(",)" + kSelection + "]"));
  std::string cutoffs = to_compact_json(on.items.at(2).find("value") ? *on.items.at(2).find("value") : JsonValue{});
  std::vector<double> ticks, floors;
  LocalTime next = local_now();
  std::size_t index = kRows;
  for (int tick = 0; tick < 23; ++tick) {
    for (int d = 0; d < kDevices; ++d)
      write_file(context.config.data_dir / ("live_D" + std::to_string(d) + ".csv"), bench::journal_rows("D" + std::to_string(d), 10, next, index), true);
    next += seconds(10);
    index += 10;
    std::string answer;
    const double ms = bench::time_ms([&] {
      answer = call("write_records", "[" + std::to_string(tick) + "," + kSelection + ",true," + cutoffs + R"(,")" + folder + R"(",null])");
    });
    cutoffs = to_compact_json(*parse_json(answer).items.at(0).find("value"));
    const double floor = bench::time_ms([&] {
      const DeviceTable t = live_window_filter(load_data_multi(context.config.data_dir, {"D0", "D1", "D2", "D3"}), 360, std::nullopt);
      if (t.rows() == 0) std::abort();
    });
    if (tick >= 3) {
      ticks.push_back(ms);
      floors.push_back(floor);
    }
  }
  std::size_t recorded = 0;
  for (const auto& entry : fs::recursive_directory_iterator(records))
    if (entry.is_regular_file()) {
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)), {});
      recorded += static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }
  bench::report("recording tick, 4x200k journals, 10 new rows each", median(ticks), "ms",
                "read and cut alone", median(floors), "< 5 ms", median(ticks) < 5);
  std::printf("  (%zu lines in the record files after 23 ticks of 40 rows; 920 rows and 4 headers expected)\n", recorded);
}

// POST on_download, then GET the file; the body of the file.
std::string download_over_http(int port, const std::string& inputs) {
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.connect({asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)});
  boost::beast::flat_buffer buffer;
  const auto exchange = [&](http::request<http::string_body> request) {
    request.set(http::field::host, "127.0.0.1");
    request.prepare_payload();
    http::write(socket, request);
    http::response_parser<http::string_body> parser;
    parser.body_limit(boost::none);
    http::read(socket, buffer, parser);
    return parser.release();
  };
  http::request<http::string_body> post{http::verb::post, "/reactions/on_download", 11};
  post.body() = inputs;
  const auto answer = parse_json(exchange(std::move(post)).body());
  const std::string url = answer.items.at(0).find("value")->find("url")->text;
  return exchange({http::verb::get, url, 11}).body();
}

void bench_download() {
  const int port = bench::free_port();
  std::stop_source stop;
  std::thread server([&] { serve_http(port, [](const HttpRequest& r) { return handle_dashboard_request(context, r); }, {}, stop.get_token()); });
  std::this_thread::sleep_for(milliseconds(200));
  for (int smooth : {1, 5}) {
    const std::string inputs = "[1," + kSelection + ",240," + std::to_string(smooth) + ",null]";
    std::size_t bytes = 0;
    const double ms = bench::best_ms(5, [&] { bytes = download_over_http(port, inputs).size(); });
    const std::string text(bytes, 'x');
    const fs::path file = fs::temp_directory_path() / ("nh3-floor-" + std::to_string(::getpid()) + ".csv");
    const double floor = bench::best_ms(5, [&] { write_file(file, text); });
    fs::remove(file);
    bench::report("download 240 min x 4 devices, smoothing " + std::to_string(smooth), ms, "ms",
                  "same bytes memory to file", floor, "< 50 ms", ms < 50);
    const double direct = bench::best_ms(5, [&] {
      const JsonValue answer = parse_json(call("on_download", inputs));
      const std::string url = answer.items.at(0).find("value")->find("url")->text;
      if (handle_dashboard_request(context, HttpRequest{http::verb::get, url, 11}).body().empty()) std::abort();
    });
    std::optional<recording::PreparedView> view;
    const double prepare = bench::best_ms(5, [&] { view = recording::prepare_view(context.config.data_dir, {"D0", "D1", "D2", "D3"}, 240, smooth, std::nullopt, local_now()); });
    const double text_only = bench::best_ms(5, [&] { if (recording::view_file_text(*view).empty()) std::abort(); });
    const double cpu_start = thread_cpu_seconds();
    if (recording::view_file_text(*view).empty()) std::abort();
    const double text_cpu = (thread_cpu_seconds() - cpu_start) * 1e3;
    std::printf("  (without HTTP %.3f ms: cutting the view %.3f ms, writing its text %.3f ms, %.3f ms of CPU)\n", direct,
                prepare, text_only, text_cpu);
    std::printf("  (%zu bytes, %.1f MB/s to the last byte; floor %.1f MB/s)\n", bytes, bytes / ms / 1e3, bytes / floor / 1e3);
  }
  stop.request_stop();
  server.join();
}

std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

void bench_peak_memory() {
  write_journals(milliseconds(50));
  (void)load_data_multi(context.config.data_dir, {"D0", "D1", "D2", "D3"});  // the cache warm, as after the page's ticks
  for (int smooth : {1, 5}) {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    const std::size_t before = resident_bytes();
    std::atomic<bool> done{false};
    std::size_t peak = before;
    std::thread sampler([&] {
      while (!done.load()) {
        peak = std::max(peak, resident_bytes());
        std::this_thread::sleep_for(microseconds(500));
      }
    });
    std::size_t bytes = 0, rows = 0;
    {
      const JsonValue answer = parse_json(call("on_download", "[1," + kSelection + ",240," + std::to_string(smooth) + ",null]"));
      const std::string url = answer.items.at(0).find("value")->find("url")->text;
      const HttpResponse response = handle_dashboard_request(context, HttpRequest{http::verb::get, url, 11});
      bytes = response.body().size();
      rows = static_cast<std::size_t>(std::count(response.body().begin(), response.body().end(), '\n')) - 1;
      std::this_thread::sleep_for(milliseconds(5));  // a last sample with the answer held
    }
    done = true;
    sampler.join();
    const double peak_mb = static_cast<double>(peak - before) / 1e6;
    const double file_mb = static_cast<double>(bytes) / 1e6;
    bench::report("download peak memory, 4x200k rows, smoothing " + std::to_string(smooth), peak_mb, "MB",
                  "file size", file_mb, "<= file + 20 MB", peak_mb <= file_mb + 20);
    std::printf("  (%zu rows in the file)\n", rows);
  }
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  keep_freed_memory_for_reuse();  // as the station does at start
  const fs::path root = fresh_folder("nh3-recording-bench-");
  context.config.data_dir = root / "data";
  fs::create_directories(context.config.data_dir);
  write_journals(seconds(1));
  bench_tick(root / "records");
  bench_download();
  bench_peak_memory();
  fs::remove_all(root);
  return 0;
}
