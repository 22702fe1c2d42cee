/*
 * Drives the station's TCP intake the way boards do: JSON objects ending in a line feed are sent
 * through TcpClient. The tests then read back the NET WRITE log lines and the per-device CSV
 * journal in the data directory. The TcpIntake fixture gives each test a fresh Station, and
 * journal builds the path live_<device>.csv. Rows are split with split_fields and compared field
 * by field against the columns of kHeader.
 */
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <set>

#include "support/station.h"

namespace nh3::test {
namespace {

// Every row has these 18 columns. The tests index them: 2 is ts_ms, 11 is t_c, 15 is soc and 16 is
// deviceId.
const std::string kHeader =
    "t_pc,t_meas,ts_ms,freq_hz,r2_raw_ohm,r2_deriv_corr_ohm,r2_kalman_corr_ohm,kal_a0,kal_a1,nh3_kal_ppb,"
    "nh3_deriv_ppb,t_c,rh_pct,p_hpa,vbat,soc,deviceId,src";

class TcpIntake : public ::testing::Test {
 protected:
  Station station;
  std::filesystem::path journal(const std::string& device) { return station.data_dir() / ("live_" + device + ".csv"); }
};

TEST_F(TcpIntake, JournalsEveryKeyUnderTheSafeDeviceId) {
  TcpClient board(station.tcp_port);
  // The slash in "lab/1" becomes an underscore, both in the file name and in the deviceId column,
  // and the key "extra" is dropped.
  board.send(R"({"deviceId":"lab/1","ts_ms":1500,"freq_hz":12345.5,"r2_raw_ohm":152340.456,)"
             R"("r2_deriv_corr_ohm":1e-05,"r2_kalman_corr_ohm":1.5e16,"k_a0":0.5,"kal_a1":null,"k_a1":2,)"
             R"("nh3_kal_ppb":NaN,"nh3_deriv_ppb":-Infinity,"t_c":21.5,"rh_pct":true,"p_hpa":"1013,2",)"
             R"("vbat":3,"soc":123456789012345678901234567890,"extra":1})"
             "\n");
  ASSERT_TRUE(station.wait_for_line("[NET WRITE] live_lab_1.csv OK -> lab_1 ts=1500"));
  const auto lines = file_lines(journal("lab_1"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], kHeader);
  const auto f = split_fields(lines[1]);
  ASSERT_EQ(f.size(), 18u);  // the comma inside p_hpa is quoted, not a separator
  const std::regex iso(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3})");
  EXPECT_TRUE(std::regex_match(f[0], iso)) << f[0];
  EXPECT_TRUE(std::regex_match(f[1], iso)) << f[1];
  // Both stamps have the same fixed ISO width, so comparing the strings orders them in time.
  EXPECT_GE(f[1], f[0]);  // first record of a device: t_meas is its t_pc or a little later
  const std::vector<std::string> values(f.begin() + 2, f.end());
  // Each value is written in a set form. For example, 1.5e16 becomes "1.5e+16", NaN becomes "nan",
  // -Infinity becomes "-inf" and true becomes "True". The 30-digit integer is kept digit for
  // digit. k_a0 fills the absent kal_a0, while a null kal_a1 leaves its field empty even with k_a1
  // present.
  EXPECT_EQ(values, (std::vector<std::string>{"1500", "12345.5", "152340.456", "1e-05", "1.5e+16", "0.5", "", "nan",
                                              "-inf", "21.5", "True", "1013,2", "3",
                                              "123456789012345678901234567890", "lab_1", "tcp"}));
}

TEST_F(TcpIntake, DefaultDeviceIdAndMissingCounter) {
  TcpClient board(station.tcp_port);
  // The first record has no deviceId, so it goes to ESP32_UNKNOWN with an empty ts_ms field. The
  // second turns ".." into "__" and logs its string ts_ms "abc" as it is.
  board.send("{\"t_c\": 20}\n{\"deviceId\": \"..\", \"ts_ms\": \"abc\"}\n");
  ASSERT_TRUE(station.wait_for_line("[NET WRITE] live_ESP32_UNKNOWN.csv OK -> ESP32_UNKNOWN ts="));
  ASSERT_TRUE(station.wait_for_line("[NET WRITE] live___.csv OK -> __ ts=abc"));
  const auto f = split_fields(file_lines(journal("ESP32_UNKNOWN")).at(1));
  EXPECT_EQ(f[2], "");
  EXPECT_EQ(f[11], "20");
  EXPECT_EQ(split_fields(file_lines(journal("__")).at(1))[16], "__");
}

TEST_F(TcpIntake, SplitMergedCrLfAndBlankLines) {
  TcpClient board(station.tcp_port);
  // Records are split across sends and end in LF or CRLF. Empty and space-only lines must produce
  // neither rows nor bad JSON reports.
  board.send("{\"deviceId\":\"s\",\"ts_ms\":1}\n{\"deviceId\":\"s\",\"ts_ms\":2}\r\n\n   \r\n{\"deviceId\":");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  board.send("\"s\",\"ts_");
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // longer than the receive time-out
  board.send("ms\":3}\n{\"deviceId\":\"s\",\"ts_ms\":4}");      // the last one never gets its line feed
  ASSERT_TRUE(station.wait_for_line("-> s ts=3"));
  // Closing the connection drops the unfinished fourth record, so the journal holds the header
  // plus rows 1 to 3.
  board.close();
  ASSERT_TRUE(station.wait_for_line("[TCP] client disconnected"));
  const auto lines = file_lines(journal("s"));
  ASSERT_EQ(lines.size(), 4u);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(split_fields(lines[i])[2], std::to_string(i));
  EXPECT_EQ(station.count_lines("bad JSON"), 0u);
  EXPECT_EQ(station.count_lines("error"), 0u);
}

TEST_F(TcpIntake, BadLinesAreReportedAndTheConnectionGoesOn) {
  TcpClient board(station.tcp_port);
  const std::string long_line = "x" + std::string(199, 'y');
  // There are four bad lines: plain text, two objects on one line, invalid bytes, and a
  // 200-character line. Each is reported in b'...' form, and the long one is cut to its first 80
  // characters.
  board.send("hello\n{\"a\":1} {\"b\":2}\n\xff\xfe\n" + long_line + "\n{\"deviceId\":\"ok\"}\n");
  ASSERT_TRUE(station.wait_for_line("[NET WRITE] live_ok.csv OK -> ok ts="));
  const auto lines = station.lines();
  std::vector<std::string> bad;
  for (const auto& l : lines)
    if (l.find("bad JSON") != std::string::npos) bad.push_back(l.substr(l.find(": ") + 2));
  ASSERT_EQ(bad.size(), 4u);
  EXPECT_EQ(bad[0], "b'hello'");
  EXPECT_EQ(bad[1], "b'{\"a\":1} {\"b\":2}'");
  EXPECT_EQ(bad[2], "b'\\xff\\xfe'");
  EXPECT_EQ(bad[3], "b'x" + std::string(79, 'y') + "'");
  EXPECT_TRUE(lines.end() != std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
                return l.rfind("[TCP] bad JSON from 127.0.0.1:", 0) == 0;
              }));
}

TEST_F(TcpIntake, ValueThatIsNotAnObjectEndsTheConnection) {
  for (const std::string value : {"[1,2]", "5", "\"text\"", "true", "null"}) {
    TcpClient board(station.tcp_port);
    const std::string peer = "127.0.0.1:" + std::to_string(board.local_port());
    board.send(value + "\n{\"deviceId\":\"after\"}\n");
    EXPECT_TRUE(board.closed_by_peer()) << value;
    EXPECT_TRUE(station.wait_for_line("[TCP] error with " + peer + ": ")) << value;
    EXPECT_TRUE(station.wait_for_line("[TCP] client disconnected " + peer)) << value;
  }
  EXPECT_FALSE(std::filesystem::exists(journal("after")));
}

TEST_F(TcpIntake, OverlongLineClosesOnlyThatConnection) {
  TcpClient flooder(station.tcp_port);
  TcpClient board(station.tcp_port);
  const std::string chunk(64 * 1024, 'z');
  try {
    // The send may throw once the station closes the flooding connection.
    for (int i = 0; i < 40; ++i) flooder.send(chunk);  // 2.5 MiB without a line feed
  } catch (const std::exception&) {
    // the station may close before everything is sent
  }
  EXPECT_TRUE(flooder.closed_by_peer());
  EXPECT_TRUE(station.wait_for_line("without a line feed"));
  // The board connected before the flood is still served after the flooder is closed.
  board.send("{\"deviceId\":\"still\"}\n");
  EXPECT_TRUE(station.wait_for_line("[NET WRITE] live_still.csv OK"));
}

TEST_F(TcpIntake, ResetByTheBoardGivesErrorThenDisconnect) {
  TcpClient board(station.tcp_port);
  const std::string peer = "127.0.0.1:" + std::to_string(board.local_port());
  ASSERT_TRUE(station.wait_for_line("[TCP] client connected from " + peer));
  board.send("{\"deviceId\":\"r\"}\n{\"partial");
  ASSERT_TRUE(station.wait_for_line("live_r.csv OK"));
  // A reset while a record is half sent must log an error for that peer before its disconnect
  // line.
  board.reset();
  EXPECT_TRUE(station.wait_for_line("[TCP] client disconnected " + peer));
  const auto lines = station.lines();
  const auto err = std::find_if(lines.begin(), lines.end(),
                                [&](const std::string& l) { return l.rfind("[TCP] error with " + peer, 0) == 0; });
  const auto gone = std::find(lines.begin(), lines.end(), "[TCP] client disconnected " + peer);
  EXPECT_TRUE(err < gone);
}

TEST(TcpIntakeConcurrency, TwentyConnectionsOfFiftyRecordsGiveWholeRows) {
  Station station;
  constexpr int kClients = 20, kRecords = 50;
  // Connect one after another (the listen backlog is 5), then let all boards write at once.
  std::vector<std::unique_ptr<TcpClient>> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.push_back(std::make_unique<TcpClient>(station.tcp_port));
    // Each connect waits for its own connected line, the c+1-th, before the next one is opened.
    ASSERT_TRUE(station.wait_for_lines("[TCP] client connected", static_cast<std::size_t>(c + 1)));
  }
  std::vector<std::thread> boards;
  for (int c = 0; c < kClients; ++c) {
    boards.emplace_back([&, c] {
      TcpClient& board = *clients[static_cast<std::size_t>(c)];
      for (int r = 0; r < kRecords; ++r) {
        // All boards write into one journal, some records in pieces, to mix the appends.
        const std::string line = "{\"deviceId\":\"fleet\",\"ts_ms\":" + std::to_string(c * 1000 + r) +
                                 ",\"t_c\":" + std::to_string(c) + ".5,\"soc\":\"" + std::string(50, 'a' + c) + "\"}\n";
        board.send(line.substr(0, 20));
        // Splitting each record at byte 20 lets partial reads from different connections
        // interleave at the station.
        board.send(line.substr(20));
      }
    });
  }
  for (auto& t : boards) t.join();
  ASSERT_TRUE(station.wait_for_lines("[NET WRITE] live_fleet.csv OK", kClients * kRecords, std::chrono::seconds(60)));
  const auto lines = file_lines(station.data_dir() / "live_fleet.csv");
  // The journal must hold 1 header line plus 20 × 50 = 1000 rows.
  ASSERT_EQ(lines.size(), 1u + kClients * kRecords);
  std::set<std::string> counters;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const auto f = split_fields(lines[i]);
    ASSERT_EQ(f.size(), 18u) << lines[i];
    const int c = std::stoi(f[2]) / 1000;
    EXPECT_EQ(f[11], std::to_string(c) + ".5");
    EXPECT_EQ(f[15], std::string(50, 'a' + c));
    counters.insert(f[2]);
  }
  // There are 1000 distinct counters across 1000 rows, so no record is lost or written twice.
  EXPECT_EQ(counters.size(), static_cast<std::size_t>(kClients * kRecords));
}

}  // namespace
}  // namespace nh3::test
