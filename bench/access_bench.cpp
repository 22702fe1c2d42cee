// Journal reader and view pipeline: full load, re-read after appends, the overview pipeline over
// four journals, the cache's memory, and hostile selections and journals, each beside a floor
// measured in the same run.
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "journal/reader.h"
#include "tables/view_filters.h"
#include "journal/format.h"
#include "ground/platform.h"
#include "bench_report.h"
#include "journal_fixture.h"

namespace fs = std::filesystem;
using namespace nh3;
using namespace nh3::ground;
using namespace nh3::tables;
using namespace nh3::journal;

namespace {

constexpr std::size_t kRows = 200000;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& p, const std::string& text, bool append = false) {
  std::ofstream out(p, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
  out << text;
}

// The floor: find every line end of the bytes with memchr.
std::size_t line_scan(const std::string& bytes) {
  std::size_t lines = 0;
  const char* p = bytes.data();
  const char* e = p + bytes.size();
  while (const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(e - p))) {
    ++lines;
    p = static_cast<const char*>(nl) + 1;
  }
  return lines;
}

double line_scan_ms(const std::string& bytes) {
  volatile std::size_t sink = 0;
  return bench::best_ms(21, [&] { sink = sink + line_scan(bytes); });
}

}  // namespace

int main() {
  keep_freed_memory_for_reuse();  // as the station does at start
  const fs::path dir = fs::temp_directory_path() / ("nh3-access-bench-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  // Rows one second apart, the journals' last rows at about the start of the run.
  const LocalTime first = local_now() - std::chrono::seconds(kRows);
  const auto time_of = [&](std::size_t index) { return first + std::chrono::seconds(static_cast<long long>(index)); };
  std::printf("access: journals of %zu rows, current layout (%s)\n", kRows, dir.string().c_str());

  // 1. Full load of one journal, cache emptied before each load.
  const fs::path full = journal_path(dir, "bench_full");
  write_file(full, bench::journal_text("bench_full", kRows, first));
  const std::string full_bytes = read_file(full);
  const double floor_ms = line_scan_ms(full_bytes);
  std::size_t loaded = 0;
  const double full_ms = bench::best_ms(9, [&] {
    clear_journal_cache_for_tests();
    loaded += load_data_for(dir, "bench_full").rows();
  });
  bench::report("full load, " + std::to_string(full_bytes.size() >> 20) + " MiB", full_ms, "ms",
                "memchr line scan", floor_ms, "<= 10x floor", full_ms <= 10 * floor_ms);
  // Where the time goes: reading the file alone (page cache to memory, 1 MiB at a time).
  const double read_ms = bench::best_ms(9, [&] {
    std::ifstream in(full, std::ios::binary);
    static char chunk[1 << 20];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    }
  });
  std::printf("%-44s %10.3f ms    of which reading the file alone\n", "", read_ms);

  // 2. Re-read after 10 rows were appended.
  std::size_t next = kRows;
  double reload_ms = 1e300;
  load_data_for(dir, "bench_full");
  for (int i = 0; i < 41; ++i) {
    write_file(full, bench::journal_rows("bench_full", 10, time_of(next), next), true);
    next += 10;
    reload_ms = std::min(reload_ms, bench::time_ms([&] { loaded += load_data_for(dir, "bench_full").rows(); }));
  }
  bench::report("reload after 10 appended rows", reload_ms, "ms", "memchr line scan", floor_ms,
                "< 1 ms and < 1% of full", reload_ms < 1.0 && reload_ms < 0.01 * full_ms);
  std::printf("%-44s %10.3f %%   of the full load\n", "  reload / full load", 100 * reload_ms / full_ms);

  // 3. The overview pipeline over four journals, steady state (3 rows appended to each per tick).
  const std::vector<std::string> devices = {"bench_a", "bench_b", "bench_c", "bench_d"};
  std::string all_bytes;
  for (const auto& d : devices) {
    write_file(journal_path(dir, d), bench::journal_text(d, kRows, first));
    all_bytes += read_file(journal_path(dir, d));
  }
  const double floor4_ms = line_scan_ms(all_bytes);
  const std::vector<std::string> smoothed = {"nh3_kal", "nh3_der", "r2_raw", "r2_kal", "r2_der", "freq_hz", "t_c", "rh_pct"};
  std::size_t shown = 0;
  const auto pipeline = [&] {
    const DeviceTable merged = load_data_multi(dir, devices);
    const DeviceTable window = live_window_filter(merged, 240, std::nullopt);
    const DeviceTable smooth = smooth_points(window, 5, smoothed);
    const DeviceTable shown_rows = decimate_per_device(smooth);
    shown += shown_rows.columns().size() * shown_rows.rows();  // the columns, as a chart reads them
  };
  pipeline();
  double tick_ms = 1e300;
  for (int i = 0; i < 31; ++i) {
    for (const auto& d : devices) write_file(journal_path(dir, d), bench::journal_rows(d, 3, time_of(next), next), true);
    next += 3;
    tick_ms = std::min(tick_ms, bench::time_ms(pipeline));
  }
  bench::report("overview pipeline, 4 journals, 240 min", tick_ms, "ms", "memchr line scan (4 files)", floor4_ms,
                "< 5 ms", tick_ms < 5.0);

  // 4. Cache memory with the four journals loaded (and nothing else).
  clear_journal_cache_for_tests();
  for (const auto& d : devices) loaded += load_data_for(dir, d).rows();
  const CacheFootprint f = journal_cache_footprint();
  const double per_cell = static_cast<double>(f.bytes) / static_cast<double>(f.cells);
  bench::report("cache memory per row and column", per_cell, "B", "one double", 8.0, "<= 16 B", per_cell <= 16.0);

  // 5. What a hostile page or a damaged journal may ask: one journal named 50 times in a selection,
  // a header of 4,000 commas, a device name too long for the file system.
  const double once_ms = bench::best_ms(9, [&] { loaded += load_data_multi(dir, {"bench_a"}).rows(); });
  const std::vector<std::string> repeated(50, "bench_a");
  const double repeated_ms = bench::best_ms(9, [&] { loaded += load_data_multi(dir, repeated).rows(); });
  bench::report("selection naming one journal 50 times", repeated_ms, "ms", "the journal named once", once_ms,
                "<= 2x floor", repeated_ms <= 2 * once_ms);
  write_file(journal_path(dir, "bench_wide"), std::string(4000, ',') + "\n1\n");
  const double missing_ms = bench::best_ms(9, [&] { loaded += load_data_for(dir, "bench_missing").rows(); });
  const double wide_ms = bench::best_ms(5, [&] {
    clear_journal_cache_for_tests();
    loaded += load_data_for(dir, "bench_wide").rows();
  });
  bench::report("journal whose header holds 4,000 commas", wide_ms, "ms", "memchr line scan", floor_ms, "< 50 ms",
                wide_ms < 50.0);
  const std::string long_name(300, 'x');
  const double long_ms = bench::best_ms(9, [&] { loaded += load_data_for(dir, long_name).rows(); });
  bench::report("device name too long for the file system", long_ms, "ms", "a missing journal", missing_ms, "< 1 ms",
                long_ms < 1.0);

  std::printf("(best of several runs, wall time; rows loaded %zu, cells shown %zu)\n", loaded, shown);
  clear_journal_cache_for_tests();
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
