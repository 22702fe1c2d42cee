// The device view: thinning, the eight charts and their figures as the page receives them.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <cmath>

#include "support/dashboard_trees.h"
#include "tables/view_filters.h"
#include "dashboard/device_view.h"
#include "dashboard/views.h"

namespace nh3 {
namespace {

using namespace nh3::dashboard;
using namespace nh3::tables;
using ground::LocalTime;

using test::JournalRow;
using test::write_journal;

// The figure of a chart element, parsed.
rapidjson::Document figure_of(const Element& chart) {
  // Failures are recorded with EXPECT rather than ASSERT, so a wrong tag or unparsable props is
  // reported and the caller still gets a document back.
  EXPECT_EQ(chart.tag, "chart");
  rapidjson::Document doc;
  doc.Parse(chart.props.c_str(), chart.props.size());
  EXPECT_FALSE(doc.HasParseError());
  return doc;
}

// The times of a line as the page rebuilds them from "x_ms_steps" (NaN for a missing time).
std::vector<double> times_ms(const rapidjson::Value& trace) {
  std::vector<double> out;
  double at = 0;
  bool first = true;
  for (const auto& step : trace["x_ms_steps"].GetArray()) {
    if (step.IsNull()) {
      out.push_back(std::nan(""));
      continue;
    }
    at = first ? step.GetDouble() : at + step.GetDouble();
    first = false;
    out.push_back(at);
  }
  return out;
}

// The time counts microseconds, as the wire test builds it, so dividing by 1000 gives fractional
// milliseconds; 2 500 500 µs becomes 2500.5 ms.
double ms_of(LocalTime t) { return static_cast<double>(t.time_since_epoch().count()) / 1000.0; }

// Each row's "i" column holds its own index, so the values that survive thinning show exactly
// which positions were kept. At n = T + 1 only position T − 1 goes, and the last row stays.
TEST(DeviceThinning, KeepsMaxTracePointsAtThePositionsOfTheRule) {
  const std::size_t T = kMaxTracePoints;
  struct Case {
    std::size_t n;
    std::vector<std::size_t> dropped;  // positions missing from the result
  };
  std::vector<std::size_t> odd;  // n = 2T: the even positions up to n - 4, then n - 1
  // There are T − 2 odd positions below 2T − 3; adding 2T − 3 and 2T − 2 drops exactly T rows,
  // leaving T.
  for (std::size_t p = 1; p < 2 * T - 3; p += 2) odd.push_back(p);
  odd.push_back(2 * T - 3);
  odd.push_back(2 * T - 2);
  const Case cases[] = {{T, {}}, {T + 1, {T - 1}}, {2 * T, odd}};
  for (const auto& c : cases) {
    std::vector<double> index(c.n);
    for (std::size_t i = 0; i < c.n; ++i) index[i] = static_cast<double>(i);
    DeviceTable rows(c.n);
    rows.set("i", NumberColumn(index));
    const DeviceTable kept = thin_device_rows(rows);
    ASSERT_EQ(kept.rows(), std::min(c.n, T)) << c.n;
    std::vector<std::size_t> expected;
    std::size_t d = 0;
    // dropped is ascending, so a single cursor d can skip its positions while walking 0..n−1.
    for (std::size_t i = 0; i < c.n; ++i) {
      if (d < c.dropped.size() && c.dropped[d] == i) {
        ++d;
        continue;
      }
      expected.push_back(i);
    }
    std::vector<std::size_t> got;
    for (double v : *kept.number("i")) got.push_back(static_cast<std::size_t>(v));
    EXPECT_EQ(got, expected) << c.n;
  }
}

// Each test gets a fresh temporary data folder, and the context's data_dir points at it, so
// journals written by one test never reach another.
class DeviceView : public ::testing::Test {
 protected:
  test::TempDataDir data;
  DashboardContext context = [this] {
    DashboardContext c;
    c.config.data_dir = data.dir;
    return c;
  }();
  Element view(const std::string& device, long long smooth = 1) const {
    return device_view(context, device, ViewSettings{30, smooth, std::nullopt});
  }
};

// Two rows 20 s and 10 s old: each chart's y[1] is the newer row's value for its column. A chart
// with data has no annotations.
TEST_F(DeviceView, EightChartsInOrderWithTheirTitles) {
  write_journal(data.dir, "DEV", {JournalRow::at(-20), JournalRow::at(-10)});
  const Element grid = view("DEV");
  EXPECT_EQ(grid.style, (Style{{"display", "grid"},
                               {"gridTemplateColumns", "repeat(auto-fit, minmax(540px, 1fr))"},
                               {"gap", "12px"}}));
  const char* titles[][2] = {{"NH₃ (corr. humidité) (ppb)", "ppb"}, {"NH₃ (corr. dérive) (ppb)", "ppb"},
                             {"Rcap brut (Ω)", "Ω"},                {"Rcap corr. humidité (Ω)", "Ω"},
                             {"Rcap corr. dérive (Ω)", "Ω"},        {"Fréquence oscillateur (Hz)", "Hz"},
                             {"Température (°C)", "°C"},            {"Humidité relative (%RH)", "%RH"}};
  const double values[] = {400.5, 398.1, 152340.46, 151000, 150500, 31250.5, 21.4, 45.3};
  ASSERT_EQ(grid.children.size(), 8u);
  for (int i = 0; i < 8; ++i) {
    const auto fig = figure_of(grid.children[i]);
    const auto& layout = fig["layout"];
    EXPECT_STREQ(layout["title"]["text"].GetString(), titles[i][0]);
    EXPECT_STREQ(layout["yaxis"]["title"]["text"].GetString(), titles[i][1]);
    EXPECT_STREQ(layout["xaxis"]["title"]["text"].GetString(), "Heure (mesure)");
    ASSERT_EQ(fig["data"].Size(), 1u);
    const auto& trace = fig["data"][0];
    EXPECT_STREQ(trace["name"].GetString(), titles[i][0]);
    EXPECT_EQ(trace["y"][1].GetDouble(), values[i]);
    EXPECT_FALSE(layout.HasMember("annotations"));
  }
}

// NOJOURNAL has no journal file, yet its first chart still carries the full base layout and
// config, so these settings do not depend on data.
TEST_F(DeviceView, BaseSettingsOfEveryChart) {
  const auto fig = figure_of(view("NOJOURNAL").children[0]);
  const auto& layout = fig["layout"];
  EXPECT_EQ(layout["title"]["x"].GetInt(), 0);
  EXPECT_STREQ(layout["title"]["xanchor"].GetString(), "left");
  EXPECT_EQ(layout["title"]["font"]["size"].GetInt(), 15);
  EXPECT_STREQ(layout["title"]["font"]["color"].GetString(), "#e8edf4");
  EXPECT_STREQ(layout["paper_bgcolor"].GetString(), "#0e1624");
  EXPECT_STREQ(layout["plot_bgcolor"].GetString(), "#0e1624");
  EXPECT_STREQ(layout["colorway"][0].GetString(), "#4cc9f0");
  EXPECT_EQ(layout["colorway"].Size(), 10u);
  EXPECT_STREQ(layout["font"]["color"].GetString(), "#e8edf4");
  EXPECT_EQ(layout["margin"]["l"].GetInt(), 55);
  EXPECT_EQ(layout["margin"]["r"].GetInt(), 20);
  EXPECT_EQ(layout["margin"]["t"].GetInt(), 48);
  EXPECT_EQ(layout["margin"]["b"].GetInt(), 40);
  EXPECT_STREQ(layout["hovermode"].GetString(), "x unified");
  EXPECT_STREQ(layout["legend"]["orientation"].GetString(), "h");
  EXPECT_EQ(layout["legend"]["x"].GetDouble(), 0.01);
  EXPECT_EQ(layout["legend"]["y"].GetDouble(), 1.02);
  EXPECT_STREQ(layout["legend"]["bgcolor"].GetString(), "rgba(0,0,0,0)");
  EXPECT_TRUE(layout["uirevision"].IsTrue());
  EXPECT_EQ(layout["height"].GetInt(), 340);
  for (const char* axis : {"xaxis", "yaxis"}) {
    EXPECT_STREQ(layout[axis]["gridcolor"].GetString(), "#1b2434");
    EXPECT_STREQ(layout[axis]["linecolor"].GetString(), "#26344d");
    EXPECT_FALSE(layout[axis]["zeroline"].GetBool());
    EXPECT_STREQ(layout[axis]["tickfont"]["color"].GetString(), "#e8edf4");
  }
  EXPECT_STREQ(layout["xaxis"]["type"].GetString(), "date");
  EXPECT_FALSE(fig["config"]["displaylogo"].GetBool());
  const auto& removed = fig["config"]["modeBarButtonsToRemove"];
  ASSERT_EQ(removed.Size(), 2u);
  EXPECT_STREQ(removed[0].GetString(), "select2d");
  EXPECT_STREQ(removed[1].GetString(), "lasso2d");
}

// DRY blanks column 7 in every row, so only the eighth chart (humidity) loses its line. OLD's only
// row is 7200 s old, so all eight charts are empty.
TEST_F(DeviceView, NoDataChartsCarryTheNote) {
  std::vector<JournalRow> rows = {JournalRow::at(-20), JournalRow::at(-10)};
  for (auto& row : rows) row.values[7] = "";  // no humidity anywhere
  write_journal(data.dir, "DRY", rows);
  write_journal(data.dir, "OLD", {JournalRow::at(-7200)});
  struct Case {
    std::string device;
    std::vector<bool> with_line;
  };
  const Case cases[] = {
      {"NOJOURNAL", std::vector<bool>(8, false)},
      {"OLD", std::vector<bool>(8, false)},
      {"DRY", {true, true, true, true, true, true, true, false}},
  };
  for (const auto& c : cases) {
    const Element grid = view(c.device);
    ASSERT_EQ(grid.children.size(), 8u);
    for (int i = 0; i < 8; ++i) {
      const auto fig = figure_of(grid.children[i]);
      // An empty chart has no trace at all, not a trace without points.
      EXPECT_EQ(fig["data"].Size(), c.with_line[i] ? 1u : 0u) << c.device << " " << i;
      EXPECT_STREQ(fig["layout"]["xaxis"]["title"]["text"].GetString(), "Heure (mesure)");
      if (c.with_line[i]) continue;
      const auto& note = fig["layout"]["annotations"][0];
      EXPECT_STREQ(note["text"].GetString(), "Aucune donnée");
      EXPECT_EQ(note["x"].GetDouble(), 0.02);
      EXPECT_EQ(note["y"].GetDouble(), 0.85);
      EXPECT_STREQ(note["xref"].GetString(), "paper");
      EXPECT_STREQ(note["yref"].GetString(), "paper");
      EXPECT_FALSE(note["showarrow"].GetBool());
      EXPECT_EQ(note["font"]["size"].GetInt(), 13);
      EXPECT_STREQ(note["font"]["color"].GetString(), "#98a6bd");
    }
  }
}

// x and y cover a plain time, a later time, a missing time, a fractional-millisecond offset and an
// earlier time. NaN and infinity both go out as null, −0.0 keeps its sign, and 1/3 is written with
// the 16 digits that read back to the same double.
TEST(ChartWire, LinesCarryTimesAsStepsAndValuesInShortestForm) {
  const LocalTime t0 = LocalTime(std::chrono::microseconds(1'700'000'000'123'000));
  const TimeColumn x = {t0, t0 + std::chrono::milliseconds(1000), kNoTime, t0 + std::chrono::microseconds(2'500'500),
                        t0 - std::chrono::milliseconds(3)};
  const NumberColumn y = {0.1, 1.0 / 3.0, std::nan(""), std::numeric_limits<double>::infinity(), -0.0};
  ChartFigure fig = base_fig("T");
  fig.lines.push_back({"T", x, y});
  const Element chart = chart_element(fig);
  EXPECT_NE(chart.props.find(R"("x_ms_steps":[1700000000123,1000,null,1500.5,-2503.5])"), std::string::npos)
      << chart.props;
  EXPECT_NE(chart.props.find(R"("y":[0.1,0.3333333333333333,null,null,-0])"), std::string::npos) << chart.props;
  const auto doc = figure_of(chart);
  const std::vector<double> ms = times_ms(doc["data"][0]);
  // Rebuilding from the steps must give each present time's exact millisecond value, including the
  // negative and fractional deltas.
  for (std::size_t i = 0; i < x.size(); ++i)
    if (is_missing(x[i])) EXPECT_TRUE(std::isnan(ms[i]));
    else EXPECT_EQ(ms[i], ms_of(x[i])) << i;
  EXPECT_STREQ(doc["data"][0]["type"].GetString(), "scattergl");
  EXPECT_STREQ(doc["data"][0]["mode"].GetString(), "lines");
  EXPECT_EQ(doc["data"][0]["line"]["width"].GetDouble(), 2.2);
  EXPECT_FALSE(doc["data"][0]["showlegend"].GetBool());
}

// Every value in row i is i, and with smooth = 10 each point averages up to the last 10 rows. y[3]
// = (0+1+2+3)/4 = 1.5, and y[11] = (2+…+11)/10 = 6.5.
TEST_F(DeviceView, SmoothingAveragesEveryChartedColumn) {
  std::vector<JournalRow> rows;
  for (int i = 0; i < 12; ++i) {
    rows.push_back(JournalRow::at(-60 + i));
    for (auto& v : rows.back().values) v = std::to_string(i);
  }
  write_journal(data.dir, "DEV", rows);
  const Element grid = view("DEV", 10);
  for (int c = 0; c < 8; ++c) {
    const auto fig = figure_of(grid.children[c]);
    const auto& y = fig["data"][0]["y"];
    ASSERT_EQ(y.Size(), 12u);
    EXPECT_EQ(y[0].GetDouble(), 0);     // over the rows so far
    EXPECT_EQ(y[3].GetDouble(), 1.5);
    EXPECT_EQ(y[11].GetDouble(), 6.5);  // rows 2..11
  }
}

}  // namespace
}  // namespace nh3
