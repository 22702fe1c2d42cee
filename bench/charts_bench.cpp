// Overview and device charts benchmark (see CMakeLists.charts.cmake for the command).
//
// Over 4 journals of 200,000 rows, one row a second up to now, window 240 minutes (the longest:
// the most rows shaped), steady state (journal cache warm), best of 30 calls (the figure least
// disturbed by other work on a shared machine):
// 1. Server time of render_tab through the reaction table (decoding, views, JSON encoding), for
//    the overview of the 4 devices and for one device tab (smoothing off and 5).
//    Floor: the shaping pipeline alone (load, window, smoothing, thinning) of the same view.
// 2. Bytes of one device-tab answer (8 charts x 3000 points) as JSON and gzip'd as the server
//    sends it, and the whole HTTP answer of an unchanged tick ("no change").
//    Floor: the same points as raw binary doubles (8 bytes per time, 8 per value).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <sstream>

#include <boost/beast/http/write.hpp>

#include "bench_report.h"
#include "dashboard/answer_revision.h"
#include "dashboard/gzip.h"
#include "dashboard/page_handler.h"
#include "dashboard/reaction_table.h"
#include "dashboard/views.h"
#include "ground/json.h"
#include "ground/platform.h"
#include "journal/reader.h"
#include "journal_fixture.h"
#include "tables/view_filters.h"

namespace fs = std::filesystem;
namespace http = boost::beast::http;
using namespace nh3;
using namespace nh3::dashboard;
using namespace nh3::tables;

namespace {

constexpr int kJournals = 4;
constexpr std::size_t kRows = 200000;
constexpr long long kWindow = 240;
constexpr int kRuns = 30;

DashboardContext context;

std::string render_tab_inputs(const std::string& tab, const std::string& selection, int smooth) {
  return "[1,\"" + tab + "\"," + selection + "," + std::to_string(smooth) + ",null," + std::to_string(kWindow) + "]";
}

std::string answer(const std::string& inputs) {
  return answer_reaction(context, *find_reaction("render_tab"), ground::parse_json(inputs));
}

// The shaping pipeline alone, as the views run it.
std::size_t shape(const std::vector<std::string>& devices, long long smooth, bool one_device) {
  DeviceTable t = one_device ? journal::load_data_for(context.config.data_dir, devices.front())
                             : journal::load_data_multi(context.config.data_dir, devices);
  t = live_window_filter(t, static_cast<double>(kWindow), std::nullopt);
  t = smooth_points(t, smooth, charted_columns());
  t = decimate_per_device(t, kMaxTracePoints);
  return t.rows();
}

// Bytes of the whole HTTP answer (status line, headers, body).
std::size_t wire_bytes(const HttpResponse& response) {
  std::ostringstream out;
  out << response;
  return out.str().size();
}

}  // namespace

int main() {
  const fs::path root = fs::temp_directory_path() / ("nh3-charts-bench-" + std::to_string(std::random_device{}()));
  context.config.data_dir = root / "data";
  fs::create_directories(context.config.data_dir);
  std::printf("writing %d journals of %zu rows in %s ...\n", kJournals, kRows, context.config.data_dir.string().c_str());
  std::vector<std::string> devices;
  std::string selection = "[";
  const ground::LocalTime first = ground::local_now() - std::chrono::seconds(static_cast<long long>(kRows));
  for (int j = 0; j < kJournals; ++j) {
    devices.push_back("ESP32_CHART" + std::to_string(j));
    const std::string text = bench::journal_text(devices.back(), kRows, first);
    std::FILE* f = std::fopen((context.config.data_dir / ("live_" + devices.back() + ".csv")).string().c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    selection += (j ? ",\"" : "\"") + devices.back() + "\"";
  }
  selection += "]";

  std::printf("\n== render_tab, server time (best of %d, window %lld min, %zu rows shaped per device) ==\n", kRuns,
              kWindow, shape({devices.front()}, 1, true));
  const double overview_floor = bench::best_ms(kRuns, [&] { shape(devices, 1, false); });
  const double overview = bench::best_ms(kRuns, [&] { answer(render_tab_inputs("overview", selection, 1)); });
  bench::report("render_tab overview of 4 devices", overview, "ms", "shaping pipeline alone", overview_floor, "< 5 ms",
                overview < 5);
  for (int smooth : {1, 5}) {
    const double floor = bench::best_ms(kRuns, [&] { shape(devices, smooth, true); });
    const double device = bench::best_ms(kRuns, [&] { answer(render_tab_inputs(devices.front(), selection, smooth)); });
    bench::report("render_tab device tab, smoothing " + std::to_string(smooth), device, "ms", "shaping pipeline alone",
                  floor, "< 5 ms", device < 5);
    const ViewSettings settings{kWindow, smooth, std::nullopt};
    const double view = bench::best_ms(kRuns, [&] { device_view(context, devices.front(), settings); });
    std::printf("%-44s %10.3f ms\n", "  of which the device view (figures built)", view);
  }

  std::printf("\n== bytes of one device-tab answer (8 charts x %zu points) ==\n", kMaxTracePoints);
  const double binary_kb = (8.0 * kMaxTracePoints * 8 + kMaxTracePoints * 8) / 1024.0;
  for (int smooth : {1, 5}) {
    const std::string body = answer(render_tab_inputs(devices.front(), selection, smooth));
    std::string zipped;
    const double gzip_ms = bench::best_ms(5, [&] { zipped = gzip(body, 1); });
    const std::string label = "smoothing " + std::to_string(smooth);
    bench::report("JSON answer, " + label, body.size() / 1024.0, "KB", "points as binary doubles", binary_kb,
                  "(before compression)", true);
    bench::report("gzip'd answer, " + label, zipped.size() / 1024.0, "KB", "points as binary doubles", binary_kb,
                  "<= 250 KB", zipped.size() <= 250 * 1024);
    std::printf("%-44s %10.3f ms\n", ("  gzip time, " + label).c_str(), gzip_ms);
  }

  // An unchanged tick through the real handler: the page sends the revision it holds.
  HttpRequest request{http::verb::post, "/reactions/render_tab", 11};
  request.set(http::field::host, "127.0.0.1");
  request.set(http::field::accept_encoding, "gzip, deflate");
  request.body() = render_tab_inputs(devices.front(), selection, 1);
  request.prepare_payload();
  const HttpResponse full = handle_dashboard_request(context, request);
  request.set(kRevisionHeader, std::string(full[kRevisionHeader]));
  const HttpResponse unchanged = handle_dashboard_request(context, request);
  bench::report("HTTP answer, first tick (gzip'd)", wire_bytes(full) / 1024.0, "KB", "points as binary doubles",
                binary_kb, "<= 250 KB", wire_bytes(full) <= 250 * 1024);
  bench::report("HTTP answer, unchanged tick", wire_bytes(unchanged) / 1024.0, "KB", "points as binary doubles",
                binary_kb, "<= 1 KB", wire_bytes(unchanged) <= 1024);
  if (unchanged.body().find("no_change") == std::string::npos) std::printf("  (the unchanged tick was answered in full: %s)\n", "rows moved out of the window between the calls");

  fs::remove_all(root);
  return 0;
}
