// The overview: value texts, freshness, and the cards built from journals in a temporary data
// folder.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/dashboard_trees.h"
#include "intake/broker_state.h"
#include "dashboard/number_format.h"
#include "dashboard/overview_view.h"
#include "dashboard/views.h"

namespace nh3 {
namespace {

using namespace nh3::dashboard;
using namespace nh3::tables;
using ground::LocalTime;

using test::JournalRow;
using test::texts_of;
using test::write_journal;

TEST(FmtNum, RoundsFromTheExactDoubleAndGroupsOnlyHzAndPpb) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::optional<double> v;
    const char* unit;
    int decimals;
    std::string text;
  };
  const Case cases[] = {
      {12345.678, "ppb", 1, "12 345.7 ppb"},
      {999.95, "ppb", 1, "1 000.0 ppb"},   // grouping follows the rounding
      {999.94, "ppb", 1, "999.9 ppb"},
      {152340.456, "Ω", 2, "152340.46 Ω"},  // no grouping for other units
      {45.35, "%RH", 1, "45.4 %RH"},
      {31250.5, "Hz", 2, "31 250.50 Hz"},
      {-1234567.0, "Hz", 2, "-1 234 567.00 Hz"},
      {123.0, "ppb", 1, "123.0 ppb"},
      {0.125, "°C", 2, "0.12 °C"},  // exact tie: to the even digit
      {0.375, "°C", 2, "0.38 °C"},
      {2.5, "°C", 0, "2 °C"},
      {2.675, "°C", 2, "2.67 °C"},  // stored below the tie
      {21.46, "°C", 1, "21.5 °C"},
      {-0.04, "°C", 1, "-0.0 °C"},  // the sign stays when it rounds to zero
      {-0.0, "°C", 1, "-0.0 °C"},
      {0.0, "°C", 1, "0.0 °C"},
      {1e300, "Ω", 2, "1" + std::string(300, '0') + ".00 Ω"},  // exact digits of the double
      {std::nullopt, "ppb", 1, "—"},
      {std::nan(""), "ppb", 1, "—"},
      {inf, "Hz", 2, "—"},
      {-inf, "°C", 1, "—"},
  };
  for (const auto& c : cases) {
    std::string expected = c.text;
    if (c.v && *c.v == 1e300) {
      char digits[400];
      std::snprintf(digits, sizeof digits, "%.2f Ω", 1e300);  // glibc prints the exact value
      expected = digits;
    }
    EXPECT_EQ(fmt_num(c.v, c.unit, c.decimals), expected) << (c.v ? *c.v : -1) << " " << c.unit;
  }
  EXPECT_EQ(fmt_num(1e300, "ppb", 0).substr(0, 8), "1 000 00");
  EXPECT_EQ(fmt_num(1.25, "ppb"), "1.2 ppb");  // one decimal when not given
}

TEST(Freshness, ByAgeOfTheLastRecord) {
  struct Case {
    std::optional<long long> age;
    FreshnessStatus status;
  };
  const Case cases[] = {
      {std::nullopt, {"🔴", "offline", "#ff4d4f"}},
      {0, {"🟢", "live", "#38d996"}},
      {15, {"🟢", "live", "#38d996"}},
      {16, {"🟠", "late 16s", "#f59e0b"}},
      {30, {"🟠", "late 30s", "#f59e0b"}},
      {31, {"🔴", "offline 31s", "#ff4d4f"}},
      {86400, {"🔴", "offline 86400s", "#ff4d4f"}},
  };
  for (const auto& c : cases) EXPECT_EQ(freshness_for_age(c.age), c.status) << (c.age ? *c.age : -1);
}

class Overview : public ::testing::Test {
 protected:
  test::TempDataDir data;  // also forgets the last record's time
  DashboardContext context = [this] {
    DashboardContext c;
    c.config.data_dir = data.dir;
    c.age_of_last_nh3 = intake::age_of_last_nh3;
    return c;
  }();

  Element overview(const std::vector<std::string>& selection, long long smooth = 1) const {
    return overview_content(context, selection, ViewSettings{30, smooth, std::nullopt});
  }
  // Device names and value texts of each card, in order.
  static std::vector<std::vector<std::string>> cards(const Element& content) {
    std::vector<std::vector<std::string>> out;
    for (const Element& card : content.children) out.push_back(texts_of(card));
    return out;
  }
};

// The texts of a card: emoji, name, status, then per tile icon, label, value (left column, then right).
std::vector<std::string> card_texts(const std::string& device, const std::string& status_emoji,
                                    const std::string& status, const std::vector<std::string>& values) {
  const char* labels[][2] = {{"🧪", "NH₃ (corr. humidité)"}, {"💧", "Rcap corr. humidité"},
                             {"⚡", "Rcap brut"},             {"🌡️", "Température"},
                             {"📈", "NH₃ (corr. dérive)"},   {"🧭", "Rcap corr. dérive"},
                             {"〰️", "Fréquence oscillateur"}, {"💦", "Humidité relative"}};
  std::vector<std::string> out = {status_emoji, device, status};
  for (int i = 0; i < 8; ++i) out.insert(out.end(), {labels[i][0], labels[i][1], values[i]});
  return out;
}

TEST_F(Overview, NothingToShowGivesThePlaceholder) {
  write_journal(data.dir, "OLD", {JournalRow::at(-3600)});
  for (const auto& selection : std::vector<std::vector<std::string>>{{}, {"NOPE"}, {"OLD"}}) {
    const Element content = overview(selection);
    EXPECT_EQ(texts_of(content), std::vector<std::string>{"Aucun device / aucune donnée"});
    EXPECT_EQ(content.style, kCard);
  }
}

TEST_F(Overview, OneCardPerDeviceWithRowsInSelectionOrder) {
  write_journal(data.dir, "OLD", {JournalRow::at(-3600)});
  write_journal(data.dir, "A", {JournalRow::at(-20), JournalRow::at(-10)});
  write_journal(data.dir, "B", {JournalRow::at(-30)});  // B's rows are older than A's
  const Element content = overview({"NOJOURNAL", "OLD", "B", "A"});
  ASSERT_EQ(content.children.size(), 2u);
  EXPECT_EQ(texts_of(content.children[0])[1], "B");
  EXPECT_EQ(texts_of(content.children[1])[1], "A");
  EXPECT_EQ(content.style, (Style{{"display", "grid"},
                                  {"gridTemplateColumns", "repeat(auto-fit, minmax(740px, 1fr))"},
                                  {"gap", "12px"}}));
}

TEST_F(Overview, TilesShowTheLatestRowFormatted) {
  JournalRow last = JournalRow::at(-5);
  last.values = {"12345.678", "999.95", "152340.456", "151000.004", "150500", "31250.5", "-0.04", "45.35"};
  write_journal(data.dir, "DEV", {JournalRow::at(-60), last, JournalRow::at(-3600)});
  // The row an hour old is written last but is the oldest; the one at -5 s is the latest.
  EXPECT_EQ(cards(overview({"DEV"})),
            (std::vector<std::vector<std::string>>{card_texts(
                "DEV", "🔴", "offline",
                {"12 345.7 ppb", "151000.00 Ω", "152340.46 Ω", "-0.0 °C", "1 000.0 ppb", "150500.00 Ω",
                 "31 250.50 Hz", "45.4 %RH"})}));
}

TEST_F(Overview, EveryCardShowsTheSameFreshness) {
  write_journal(data.dir, "A", {JournalRow::at(-5)});
  write_journal(data.dir, "B", {JournalRow::at(-5)});
  intake::mark_last_nh3();
  for (const auto& card : cards(overview({"A", "B"}))) {
    EXPECT_EQ(card[0], "🟢");
    EXPECT_EQ(card[2], "live");
  }
}

TEST_F(Overview, MissingTemperatureWithAndWithoutSmoothing) {
  std::vector<JournalRow> rows;
  const char* t_c[] = {"10", "", "20", "", "", ""};  // the last five: "", 20, "", "", ""
  for (int i = 0; i < 6; ++i) {
    rows.push_back(JournalRow::at(-60 + i));
    rows.back().values[6] = t_c[i];
  }
  write_journal(data.dir, "DEV", rows);
  EXPECT_EQ(cards(overview({"DEV"}, 1))[0][14], "—");
  EXPECT_EQ(cards(overview({"DEV"}, 5))[0][14], "20.0 °C");
  EXPECT_EQ(cards(overview({"DEV"}, 6))[0][14], "15.0 °C");
}

TEST_F(Overview, ManyRowsShowTheLatest) {
  std::vector<JournalRow> rows;
  for (int i = 0; i < 5000; ++i) {
    rows.push_back(JournalRow::at(-1000 + i * 0.2));
    rows.back().values[6] = std::to_string(i % 100) + ".25";
  }
  write_journal(data.dir, "DEV", rows);
  EXPECT_EQ(cards(overview({"DEV"}))[0][14], "99.2 °C");
}

TEST_F(Overview, JournalWithoutHumidityOrWithOddValues) {
  test::write_bytes(data.dir / "live_DRY.csv",
                    "t_meas,nh3_kal_ppb,t_c\n" + test::time_text(-5) + ",1e308,-0\n");
  const auto card = cards(overview({"DRY"}))[0];
  EXPECT_EQ(card[5], fmt_num(1e308, "ppb", 1));
  EXPECT_EQ(card[5].substr(0, 8), "100 000 ");
  EXPECT_EQ(card[14], "-0.0 °C");
  for (int tile : {8, 11, 17, 20, 23, 26}) EXPECT_EQ(card[tile], "—") << tile;
}

TEST_F(Overview, FutureRowsAndHostileNamesStayData) {
  JournalRow future = JournalRow::at(3600);
  future.values[0] = "7";
  const std::string markup = "<img src=x onerror=alert(1)>";
  write_journal(data.dir, markup, {JournalRow::at(-5), future});
  // Only the file-name-safe form names the file; the page gets the name as a text.
  EXPECT_TRUE(std::filesystem::exists(data.dir / "live__img src=x onerror=alert(1)_.csv"));
  const auto card = cards(overview({markup}));
  ASSERT_EQ(card.size(), 1u);
  EXPECT_EQ(card[0][1], markup);
  EXPECT_EQ(card[0][5], "7.0 ppb");  // a row in the future is the latest

  // A name no file system takes, climbing out of the folder: no journal, no failure.
  const std::string climbing = "../../" + std::string(10000, 'x');
  EXPECT_EQ(texts_of(overview({climbing})), std::vector<std::string>{"Aucun device / aucune donnée"});
}

}  // namespace
}  // namespace nh3
