// The view file: its name, which rows it holds in which order, its columns, and a download
// through the reaction and the GET that hands the file over.
#include <gtest/gtest.h>

#include <sstream>

#include "dashboard/page_handler.h"
#include "dashboard/reaction_table.h"
#include "ground/json.h"
#include "support/recording_files.h"
#include "recording/download_store.h"
#include "recording/view_file.h"

namespace nh3::recording {
namespace {

using namespace nh3::ground;
using namespace nh3::journal;
using namespace nh3::tables;

namespace fs = std::filesystem;
using test::at;
using test::LiveRow;
using test::write_journal;
using namespace nh3::dashboard;

// Fixed click time passed to prepare_view and view_file_name, so file names such as
// NH3_view_..._20240517_140307.csv and the rows inside each window come out the same on every run.
const LocalTime kClick = at("2024-05-17T14:03:07.000");
// The seventeen columns every view file must start with. The row checks below index these
// positions: field 0 is deviceId, field 3 is ts_ms and field 5 is nh3_kal.
const std::string kHeader =
    "deviceId,t_meas,t_pc,ts_ms,freq_hz,nh3_kal,nh3_der,r2_raw,r2_kal,r2_der,kal_a0,kal_a1,t_c,rh_pct,p_hpa,vbat,soc";

// Splits on every comma and does not handle quotes. std::getline drops a final empty field, so for
// "A,,7," it yields A, "" and 7, and the line below adds the last "", giving four fields.
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream s(line);
  for (std::string f; std::getline(s, f, ',');) out.push_back(f);
  if (!line.empty() && line.back() == ',') out.push_back("");
  return out;
}

// Prepares the view at kClick, checks the header and returns only the data lines. When
// prepare_view finds nothing the result is empty, so a size check reads 0.
std::vector<std::string> view_lines(const fs::path& data_dir, const std::vector<std::string>& selection, long long window, long long smoothing,
                                    std::optional<long long> threshold = std::nullopt) {
  const auto view = prepare_view(data_dir, selection, window, smoothing, threshold, kClick);
  if (!view) return {};
  // text_lines also expects every line to end with the platform's line end.
  auto lines = test::text_lines(view_file_text(*view));
  EXPECT_FALSE(lines.empty());
  if (!lines.empty()) {
    EXPECT_EQ(lines.front(), kHeader);
    lines.erase(lines.begin());
  }
  return lines;
}

// "device@ts_ms" of each line.
std::vector<std::string> order_of(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& line : lines) {
    const auto f = fields(line);
    out.push_back(f.at(0) + "@" + f.at(3));
  }
  return out;
}

// Rows of A and B interleaved one second apart, B first: B@1 A@2 B@3 A@4 ...; values = ts_ms.
void interleaved(const fs::path& data_dir, int rows_each) {
  std::vector<LiveRow> a, b;
  for (int i = 0; i < 2 * rows_each; ++i) {
    // Row i lies 2*rows_each - i seconds before the click. With rows_each 2 the rows are at
    // click-4s, -3s, -2s and -1s, so all of them fall inside a 30-minute window and the newest is
    // one second old.
    const LocalTime t = kClick - std::chrono::seconds(2 * rows_each - i);
    // ts_ms and every value column carry i + 1. Even i goes to B and odd i to A, so two rows each
    // gives B 1 3 and A 2 4.
    LiveRow row{format_iso_exact(t), std::to_string(i + 1), std::to_string(i + 1)};
    (i % 2 ? a : b).push_back(row);
  }
  write_journal(data_dir, "A", a);
  write_journal(data_dir, "B", b);
}

TEST(ViewFile, NameIsTheSelectionInItsOrderAndTheClickTime) {
  // The selection is joined by '-' in the order given, and the click time is written to the
  // second.
  EXPECT_EQ(view_file_name({"ESP32_A1", "ESP32_B2"}, kClick), "NH3_view_ESP32_A1-ESP32_B2_20240517_140307.csv");
  // The .999 milliseconds are dropped, not rounded up to 03:04:06.
  EXPECT_EQ(view_file_name({"B", "A"}, at("2024-01-02T03:04:05.999")), "NH3_view_B-A_20240102_030405.csv");
  EXPECT_EQ(view_file_name({"a/b"}, kClick), "NH3_view_a/b_20240517_140307.csv");  // as they are
}

TEST(ViewFile, NothingWithoutDeviceOrRows) {
  const test::RecordingFolders f;
  write_journal(f.dir, "Old", {{"2024-05-17T11:00:00.000", "1"}});  // 183 minutes before the click
  write_journal(f.dir, "Empty", {});
  // An empty selection gives no view at all.
  EXPECT_FALSE(prepare_view(f.dir, {}, 30, 1, std::nullopt, kClick));
  // Old's one row lies outside a 30-minute window.
  EXPECT_FALSE(prepare_view(f.dir, {"Old"}, 30, 1, std::nullopt, kClick));
  // Empty has a header and no row, and Missing has no journal file, so neither gives a row even
  // with a 240-minute window.
  EXPECT_FALSE(prepare_view(f.dir, {"Empty", "Missing"}, 240, 5, std::nullopt, kClick));
  // The same row is inside a 240-minute window.
  EXPECT_TRUE(prepare_view(f.dir, {"Old"}, 240, 1, std::nullopt, kClick));
  // The counter compared is ts_ms, which is 1 here. The value columns hold 1.5, which is above 1,
  // so only the ts_ms comparison can drop the row.
  EXPECT_FALSE(prepare_view(f.dir, {"Old"}, 240, 1, 1, kClick));  // every counter at or below the threshold
}

TEST(ViewFile, RowOrderBySmoothing) {
  const test::RecordingFolders f;
  interleaved(f.dir, 2);
  struct Case {
    std::vector<std::string> selection;
    long long smoothing;
    std::vector<std::string> order;
  };
  // With smoothing 1, rows interleave by time whatever the selection order. With smoothing 2 or 5,
  // each device's rows stay together and the device with the older earliest row comes first, so B
  // precedes A even when A is selected first.
  const Case cases[] = {
      {{"A", "B"}, 1, {"B@1.0", "A@2.0", "B@3.0", "A@4.0"}},  // interleaved by measurement time
      {{"B", "A"}, 1, {"B@1.0", "A@2.0", "B@3.0", "A@4.0"}},
      {{"A", "B"}, 5, {"B@1.0", "B@3.0", "A@2.0", "A@4.0"}},  // by each device's earliest row
      {{"A", "B"}, 2, {"B@1.0", "B@3.0", "A@2.0", "A@4.0"}},
      {{"A", "A", "B"}, 1, {"B@1.0", "A@2.0", "B@3.0", "A@4.0"}},  // a name twice: its rows once
  };
  // The 30-minute window covers all four rows, which lie at most four seconds before the click.
  for (const auto& c : cases) EXPECT_EQ(order_of(view_lines(f.dir, c.selection, 30, c.smoothing)), c.order) << c.smoothing;
}

TEST(ViewFile, SmoothingAveragesElevenColumnsPerDeviceAndKeepsTheOthers) {
  const test::RecordingFolders f;
  interleaved(f.dir, 3);  // B: 1 3 5, A: 2 4 6
  // The smoothing looks back only: B's second row averages 1 and 3, not the 5 that follows it.
  const auto lines = view_lines(f.dir, {"A", "B"}, 30, 5);
  // All six rows come back; smoothing does not thin them.
  ASSERT_EQ(lines.size(), 6u);
  // deviceId, t_meas, t_pc, ts_ms, freq_hz, nh3_kal, nh3_der, r2_raw, r2_kal, r2_der, kal_a0, kal_a1, t_c .. soc
  const std::vector<std::string> expected_a3 = {"A", "", "", "6.0", "4.0", "4.0", "4.0", "4.0", "4.0", "4.0",
                                                "6.0", "6.0", "4.0", "4.0", "4.0", "4.0", "4.0"};
  // A's third row is the last line, since B's rows come first.
  auto a3 = fields(lines[5]);
  // The two time columns are cleared so only ts_ms and the value columns are compared.
  a3[1] = a3[2] = "";
  // ts_ms, kal_a0 and kal_a1 keep A's own 6. The other eleven value columns hold 4, the mean of 2,
  // 4 and 6.
  EXPECT_EQ(a3, expected_a3);
  EXPECT_EQ(fields(lines[1])[5], "2.0");  // B: mean of 1 and 3
}

TEST(ViewFile, EveryRowOfTheWindowUnthinnedWithTheThreshold) {
  const test::RecordingFolders f;
  interleaved(f.dir, 2000);  // 4000 rows, more than a chart's 3000 per device in all
  // 4000 rows one second apart span about 67 minutes, all inside 240 minutes, and none is dropped
  // with or without smoothing.
  EXPECT_EQ(view_lines(f.dir, {"A", "B"}, 240, 1).size(), 4000u);
  EXPECT_EQ(view_lines(f.dir, {"A", "B"}, 240, 5).size(), 4000u);
  // A alone gives its own 2000 rows.
  EXPECT_EQ(view_lines(f.dir, {"A"}, 240, 1).size(), 2000u);
  // The threshold 3990 keeps only ts_ms 3991 to 4000, still interleaved by time.
  const auto above = view_lines(f.dir, {"A", "B"}, 240, 1, 3990);
  EXPECT_EQ(order_of(above), (std::vector<std::string>{"B@3991.0", "A@3992.0", "B@3993.0", "A@3994.0", "B@3995.0", "A@3996.0",
                                                       "B@3997.0", "A@3998.0", "B@3999.0", "A@4000.0"}));
  EXPECT_EQ(view_lines(f.dir, {"A", "B"}, 5, 1).size(), 300u);  // the window: the last 5 minutes
}

TEST(ViewFile, ColumnsTheJournalLacksAreEmpty) {
  const test::RecordingFolders f;
  // Written as raw bytes to give an older header, with t_pc, r2_ohm and r2_corr_ohm but no t_meas.
  test::write_bytes(f.dir / "live_Old.csv",
                    "t_pc,ts_ms,r2_ohm,r2_corr_ohm,t_c\n2024-05-17T14:00:00.000,7,100.5,99.25,21\n");
  // The row at 14:00:00 is 3 minutes 7 seconds before the click.
  const auto lines = view_lines(f.dir, {"Old"}, 30, 1);
  ASSERT_EQ(lines.size(), 1u);
  // t_meas is filled from t_pc, r2_ohm lands in r2_raw and r2_corr_ohm in r2_kal. Numbers are
  // rewritten as decimals (7 as 7.0, 21 as 21.0), and every column the header lacks stays empty.
  EXPECT_EQ(fields(lines[0]), (std::vector<std::string>{"Old", "2024-05-17T14:00:00.000", "2024-05-17T14:00:00.000",
                                                        "7.0", "", "", "", "100.5", "99.25", "", "", "", "21.0", "",
                                                        "", "", ""}));
}

// The whole road: the reaction answers a link (or no change), the GET hands the file over once.
TEST(ViewFile, DownloadReactionAndItsGet) {
  const test::RecordingFolders f;
  DashboardContext context;
  context.config.data_dir = f.dir;
  // The reaction takes no click time, so the journal row is placed relative to the real clock,
  // five seconds back.
  const LocalTime now = local_now();
  write_journal(f.dir, "A", {{format_iso_exact(now - std::chrono::seconds(5)), "1"}});
  const ReactionBinding* reaction = find_reaction("on_download");
  ASSERT_TRUE(reaction);
  // Inputs are a JSON array read by position: a first number, the selection, the window, the
  // smoothing and the threshold. The answer text is parsed back so it can be inspected.
  const auto call = [&](const std::string& inputs) { return parse_json(answer_reaction(context, *reaction, parse_json(inputs))); };

  // With no device selected the answer is no_change rather than a link.
  EXPECT_EQ(to_compact_json(call(R"([1, [], 30, 1, null])")), R"([{"no_change":true}])");
  // Missing has no journal, so no view exists even with the window and smoothing left null.
  EXPECT_EQ(to_compact_json(call(R"([1, ["Missing"], null, null, null])")), R"([{"no_change":true}])");

  // A null window and a smoothing of 0 are still accepted, and the five-second-old row gives a
  // view.
  const JsonValue answer = call(R"([1, ["A"], null, 0, null])");
  // The link sits under "value" in the first item of the answer.
  const JsonValue* data = answer.items.at(0).find("value");
  ASSERT_TRUE(data && data->find("url") && data->find("filename"));
  const std::string url = data->find("url")->text;
  EXPECT_TRUE(data->find("filename")->text.starts_with("NH3_view_A_"));
  ASSERT_TRUE(url.starts_with("/download/")) << url;

  // A plain GET of the link; the version 11 is HTTP/1.1 in Beast.
  HttpRequest get{boost::beast::http::verb::get, url, 11};
  const HttpResponse first = handle_dashboard_request(context, get);
  EXPECT_EQ(first.result_int(), 200);
  EXPECT_EQ(first[boost::beast::http::field::content_type], "text/csv; charset=utf-8");
  // The header plus the one row.
  EXPECT_EQ(test::text_lines(first.body()).size(), 2u);
  // The file name is sent in the filename* form with UTF-8 encoding.
  EXPECT_TRUE(std::string(first[boost::beast::http::field::content_disposition]).starts_with("attachment; filename*=UTF-8''NH3_view_A_"));
  EXPECT_EQ(handle_dashboard_request(context, get).result_int(), 404);  // handed over once
  // A token that was never handed out also gives 404.
  EXPECT_EQ(handle_dashboard_request(context, HttpRequest{boost::beast::http::verb::get, "/download/0123", 11}).result_int(), 404);

  // Each of these throws: a selection that is not a list, a window given as text, a threshold
  // given as text, and a missing fifth input.
  for (const char* bad : {R"([1, "A", 30, 1, null])", R"([1, ["A"], "x", 1, null])", R"([1, ["A"], 30, 1, "abc"])",
                          R"([1, ["A"], 30, 1])"})
    EXPECT_THROW(answer_reaction(context, *reaction, parse_json(bad)), std::invalid_argument) << bad;
}

TEST(ViewFile, StoreHandsEachViewOutOnceAndKeepsOnlyTheLatest) {
  std::vector<std::string> tokens;
  // kWaitingViews + 2 views are kept, each named by its index.
  for (std::size_t i = 0; i < kWaitingViews + 2; ++i) tokens.push_back(keep_view(PreparedView{std::to_string(i), {}, 1}));
  EXPECT_FALSE(take_view(tokens[0]));  // pushed out
  EXPECT_FALSE(take_view(tokens[1]));
  // The newest view is still waiting.
  const auto last = take_view(tokens.back());
  ASSERT_TRUE(last);
  EXPECT_EQ(last->file_name, std::to_string(kWaitingViews + 1));
  // Once taken, it is gone.
  EXPECT_FALSE(take_view(tokens.back()));
  // Each keep_view call gives a new token of 32 characters.
  EXPECT_NE(tokens[2], tokens[3]);
  EXPECT_EQ(tokens[2].size(), 32u);
}

}  // namespace
}  // namespace nh3::recording
