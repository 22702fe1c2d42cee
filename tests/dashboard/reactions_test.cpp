// The reactions as plain functions, on journals in a temporary data folder.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "support/temp_data_dir.h"
#include "dashboard/reactions.h"
#include "intake/broker_state.h"

namespace nh3 {
namespace {

using namespace nh3::ground;
using namespace nh3::tables;
using namespace nh3::journal;
using namespace nh3::dashboard;

namespace fs = std::filesystem;

// Each test gets a fresh data folder; unlike the page tests, the broker text here is the live
// intake status text.
class DashboardReactions : public ::testing::Test {
 protected:
  test::TempDataDir data;
  // Initialised after data (member order), so data.dir is set before the config takes it.
  DashboardContext context = [this] {
    DashboardContext c;
    c.config.data_dir = data.dir;
    c.broker_text = intake::broker_status_text;
    return c;
  }();

  // A journal with the given header and rows.
  void journal(const std::string& file, const std::string& header, const std::vector<std::string>& rows) {
    // Binary mode writes '\n' as is; an existing file of that name is overwritten.
    std::ofstream out(data.dir / file, std::ios::binary);
    out << header << '\n';
    for (const auto& row : rows) out << row << '\n';
  }
  // Writes live_<device>.csv with a ts_ms column holding the given texts; every row shares the
  // same time and temperature.
  void counters(const std::string& device, const std::vector<std::string>& ts) {
    std::vector<std::string> rows;
    for (const auto& t : ts) rows.push_back("2024-05-17T10:00:00.000," + t + ",1.5");
    journal("live_" + device + ".csv", "t_pc,ts_ms,t_c", rows);
  }
};

// Fails the test if any option's label differs from its value, and returns the values in order.
std::vector<std::string> values(const std::vector<Option>& options) {
  std::vector<std::string> out;
  for (const auto& o : options) {
    EXPECT_EQ(o.label, o.value);
    out.push_back(o.value);
  }
  return out;
}

TEST_F(DashboardReactions, BuildTabsFollowsTheSelection) {
  struct Case {
    std::vector<std::string> selection;
    std::optional<std::string> tab;
    std::vector<std::string> tab_values;
    std::string value;
  };
  // Overview always comes first; the tab is kept only if it names a selected device, otherwise
  // overview; a device named "overview" yields a second tab with that value.
  const Case cases[] = {
      {{"B", "A"}, "A", {"overview", "B", "A"}, "A"},       // selection order, valid tab kept
      {{"B"}, "A", {"overview", "B"}, "overview"},          // tab of a device no longer selected
      {{}, "A", {"overview"}, "overview"},
      {{"A"}, std::nullopt, {"overview", "A"}, "overview"},  // missing tab value
      {{"A"}, "", {"overview", "A"}, "overview"},
      {{"overview"}, "overview", {"overview", "overview"}, "overview"},  // a device named like the overview tab
      {{"../x", "a/b"}, "a/b", {"overview", "../x", "a/b"}, "a/b"},       // names travel as they are
  };
  for (const auto& c : cases) {
    const TabsAnswer answer = build_tabs(c.selection, c.tab);
    ASSERT_FALSE(answer.tabs.empty());
    EXPECT_EQ(answer.tabs[0], (Option{"Vue d'ensemble", "overview"}));
    std::vector<std::string> tab_values;
    for (const auto& t : answer.tabs) tab_values.push_back(t.value);
    EXPECT_EQ(tab_values, c.tab_values);
    EXPECT_EQ(answer.value, c.value);
  }
}

TEST_F(DashboardReactions, ClearTakesTheGreatestCounterOfTheSelectedDevices) {
  // The empty field is skipped and the largest number is 2500.7.
  counters("A", {"1000", "2500.7", "", "1200"});
  // "abc" is skipped, leaving 900.
  counters("B", {"900", "abc"});
  counters("N", {"-3.7", "-9"});
  counters("E", {"", "x"});
  journal("live_T.csv", "t_pc,t_c", {"2024-05-17T10:00:00.000,1"});
  journal("live_H.csv", "t_pc,ts_ms", {});
  // The expected threshold is the greatest numeric ts_ms across the selected journals, cut toward
  // zero: 2500.7 gives 2500, and -3.7 beats -9 and gives -3. A missing device among others is
  // ignored.
  const std::pair<std::vector<std::string>, std::optional<long long>> cases[] = {
      {{"A", "B"}, 2500},        // across devices, fraction dropped
      {{"B"}, 900},
      {{"N"}, -3},               // toward zero
      {{"E"}, std::nullopt},     // no counter is a number
      {{"T"}, std::nullopt},     // no ts_ms column
      {{"H"}, std::nullopt},     // header only
      {{"missing"}, std::nullopt},
      {{}, std::nullopt},        // nothing selected lifts the threshold
      {{"B", "missing"}, 900},
  };
  for (const auto& [selection, expected] : cases) EXPECT_EQ(on_clear(context, selection), expected) << ::testing::PrintToString(selection);
  // Reset lifts the threshold.
  EXPECT_EQ(on_reset(), std::nullopt);
}

TEST_F(DashboardReactions, ClearReadsDeviceNamesOnlyInTheirFileNameSafeForm) {
  // The slash of "../A" becomes an underscore in the journal file name.
  counters(".._A", {"77"});                                     // where "../A" is journaled
  counters("A", {"5"});
  // A live_A.csv one level above the data folder, with counter 999, must never be read.
  std::ofstream(data.dir.parent_path() / "live_A.csv") << "t_pc,ts_ms\nx,999\n";  // outside the data folder
  // 77, not 999 or 5: the name maps to the file-name-safe journal inside the data folder.
  EXPECT_EQ(on_clear(context, {"../A"}), 77);
  // "..", a 10000-character name and a name holding a control byte and a slash find no journal.
  EXPECT_EQ(on_clear(context, {"..", std::string(10000, 'x'), "a\x01/b"}), std::nullopt);
  // Removed here because it lies outside the data folder.
  fs::remove(data.dir.parent_path() / "live_A.csv");
}

TEST_F(DashboardReactions, DevicesRefreshKeepsTheSelectedDevicesStillListed) {
  counters("B", {"1"});
  counters("A", {"1"});
  counters("a", {"1"});
  // Not a live_ journal, so it never becomes an option.
  journal("other.csv", "x", {});
  // Options come sorted A, B, a (capitals before lower case); the selection keeps still-listed
  // devices in their order, and when none is left it falls back to the first option; "../A"
  // matches no option.
  const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
      {{"a", "B"}, {"a", "B"}},        // selection order kept
      {{"gone", "B"}, {"B"}},          // a vanished device leaves
      {{"gone"}, {"A"}},               // nothing left: the first device
      {{}, {"A"}},
      {{"../A"}, {"A"}},
  };
  for (const auto& [selection, expected] : cases) {
    const DevicesAnswer answer = refresh_devices(context, selection);
    EXPECT_EQ(values(answer.options), (std::vector<std::string>{"A", "B", "a"}));
    EXPECT_EQ(answer.selection, expected);
  }
}

TEST_F(DashboardReactions, DevicesRefreshWithNoJournalEmptiesTheList) {
  // Without any journal both the options and the selection are empty, even for a previously
  // selected device.
  const DevicesAnswer answer = refresh_devices(context, {"A"});
  EXPECT_TRUE(answer.options.empty());
  EXPECT_TRUE(answer.selection.empty());
}

TEST_F(DashboardReactions, BrokerCardShowsTheBrokerText) {
  EXPECT_EQ(refresh_broker_card(context), "Broker: WS=0 clients, TCP=0 clients, aucune donnée réseau");
  // After network activity is marked, the text reports the age of the last data instead of "no
  // data".
  intake::mark_network_activity();
  EXPECT_EQ(refresh_broker_card(context), "Broker: WS=0 clients, TCP=0 clients, dernière donnée il y a 0s");
}

TEST_F(DashboardReactions, RenderTabDispatch) {
  // A missing or empty tab gives the card-styled "no sensor selected" text.
  const Element missing = render_tab(context, std::nullopt, {"A"}, 1, std::nullopt, 30);
  EXPECT_EQ(missing.text, "Aucun capteur sélectionné.");
  EXPECT_EQ(missing.style, kCard);
  EXPECT_EQ(render_tab(context, std::string(), {"A"}, 1, std::nullopt, 30).text, "Aucun capteur sélectionné.");
  // The overview branch for the selection; the device branch for the tab's device, whatever is selected.
  EXPECT_EQ(render_tab(context, std::string("overview"), {}, std::nullopt, 5, std::nullopt).text, "Aucun device / aucune donnée");
  // A device tab named like a path, with a negative window and a huge value in the last slot,
  // still renders eight chart children.
  const Element device = render_tab(context, std::string("../../etc"), {}, -5, 5, 1000000);
  ASSERT_EQ(device.children.size(), 8u);
  for (const Element& chart : device.children) EXPECT_EQ(chart.tag, "chart");
}

TEST(DashboardSettings, SliderValuesMissingOrZeroFallBack) {
  // A missing or zero window falls back to 30, and missing or zero smoothing falls back to 1; a
  // negative window passes through unchanged.
  EXPECT_EQ(window_minutes(std::nullopt), 30);
  EXPECT_EQ(window_minutes(0), 30);
  EXPECT_EQ(window_minutes(60), 60);
  EXPECT_EQ(window_minutes(-5), -5);  // the live window cuts it to one minute
  EXPECT_EQ(smoothing_points(std::nullopt), 1);
  EXPECT_EQ(smoothing_points(0), 1);
  EXPECT_EQ(smoothing_points(5), 5);
}

}  // namespace
}  // namespace nh3
