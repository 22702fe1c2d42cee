#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "support/temp_data_dir.h"
#include "ground/json.h"
#include "ground/platform.h"
#include "intake/broker_state.h"
#include "intake/measurement_clock.h"
#include "intake/record_row.h"
#include "journal/format.h"

namespace nh3 {
namespace {

using namespace nh3::ground;
using namespace nh3::journal;
using namespace nh3::intake;

namespace fs = std::filesystem;

class JournalWriter : public ::testing::Test {
 protected:
  test::TempDataDir data;

  static std::string content(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static std::string header() { return std::string(kLiveHeader) + std::string(kLineEnd); }
};

TEST_F(JournalWriter, HeaderOnlyForMissingOrEmptyJournals) {
  const JsonValue record = parse_json(R"({"deviceId":"a","ts_ms":1})");
  journal_record(data.dir, record, "tcp");
  journal_record(data.dir, record, "ws");
  const std::string text = content(data.dir / "live_a.csv");
  EXPECT_EQ(text.rfind(header(), 0), 0u);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
  EXPECT_NE(text.find(",a,ws" + std::string(kLineEnd)), std::string::npos);

  std::ofstream(data.dir / "live_b.csv").close();  // empty: gets the header
  std::ofstream(data.dir / "live_c.csv") << "t_pc,ts_ms,deviceId" << kLineEnd;  // older layout: kept
  journal_record(data.dir, parse_json(R"({"deviceId":"b"})"), "tcp");
  journal_record(data.dir, parse_json(R"({"deviceId":"c"})"), "tcp");
  EXPECT_EQ(content(data.dir / "live_b.csv").rfind(header(), 0), 0u);
  const std::string older = content(data.dir / "live_c.csv");
  EXPECT_EQ(older.rfind("t_pc,ts_ms,deviceId" + std::string(kLineEnd), 0), 0u);
  EXPECT_EQ(older.find("t_pc,t_meas"), std::string::npos);
}

TEST_F(JournalWriter, FailuresLeaveBeforeAnythingIsWrittenOrStamped) {
  EXPECT_THROW(journal_record(data.dir, parse_json("[1]"), "tcp"), std::invalid_argument);
  fs::create_directory(data.dir / "live_dir.csv");  // the journal's name is taken by a folder
  EXPECT_ANY_THROW(journal_record(data.dir, parse_json(R"({"deviceId":"dir"})"), "tcp"));
  journal_record(data.dir, parse_json(R"({"deviceId":"clock","ts_ms":0})"), "tcp");
  reset_broker_state_for_tests();
  EXPECT_THROW(journal_record(data.dir, parse_json(R"({"deviceId":"clock","ts_ms":4000000000000000000})"), "tcp"),
               std::range_error);
  EXPECT_EQ(std::count(std::istreambuf_iterator<char>(std::ifstream(data.dir / "live_clock.csv").rdbuf()), {}, '\n'), 2);
  EXPECT_EQ(broker_status_text(), "Broker: WS=0 clients, TCP=0 clients, aucune donnée réseau");
  EXPECT_EQ(age_of_last_nh3(), std::nullopt);
}

TEST(JournalRow, ColumnsInHeaderOrderWithFallbacks) {
  const JsonValue record = parse_json(R"({"k_a0":0.5,"kal_a1":null,"k_a1":2,"soc":80})");
  EXPECT_EQ(build_live_row("dev", "T1", "T2", "ws", record),
            "T1,T2,,,,,,0.5,,,,,,,,80,dev,ws" + std::string(kLineEnd));
}

}  // namespace
}  // namespace nh3
