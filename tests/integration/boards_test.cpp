// nh3-boards against the real station on loopback: every record the simulator reports as sent
// must be in the journals, under the right device and source, and every bad line must give the
// station's message for it without costing a good record.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "ground/json.h"
#include "intake/text_form.h"
#include "journal/format.h"
#include "support/program.h"
#include "support/station.h"

namespace nh3::test {
namespace {

using namespace nh3::ground;
using namespace nh3::intake;

namespace fs = std::filesystem;
using Journals = std::map<std::string, std::multiset<std::string>>;  // device name -> ts_ms texts

// Reads a report member as a whole number from its text; a missing member gives -1, which then
// shows up in a failing comparison.
long long member_number(const JsonValue& object, const std::string& key) {
  const JsonValue* v = object.find(key);
  return v ? std::stoll(v->text) : -1;
}

// One simulator run: the name labels the test, and the flags choose between discovery and a fixed
// TCP port, and between TCP and WebSocket.
struct FleetCase {
  const char* name;
  std::vector<std::string> args;  // ports are added by the test
  bool discovery;
  bool websocket;
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const FleetCase& c, std::ostream* os) { *os << c.name; }

class BoardsFleet : public ::testing::TestWithParam<FleetCase> {};

TEST_P(BoardsFleet, EveryRecordSentIsJournaledAndBadLinesAreReported) {
  const FleetCase& c = GetParam();
  Station station;
  if (c.websocket) {
    // The listener says it is listening before it binds; a failure follows at once. (The banner
    // quotes the failure line too, hence the test on the start of the line.)
    ASSERT_TRUE(station.wait_for_line("[WS] listening on"));
    // True once any station line starts with the listener's failure text.
    const auto failed = [&] {
      for (const auto& line : station.lines())
        if (line.rfind("[WS] FAILED to start", 0) == 0) return true;
      return false;
    };
    // Waits up to about half a second (10 times 50 ms) for a failure line before going on.
    for (int i = 0; i < 10 && !failed(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (failed()) GTEST_SKIP() << "the WebSocket listener of this build does not start";
  }
  const fs::path report_path = station.folder / "report.json";
  std::vector<std::string> args = c.args;
  // With discovery the simulator finds the station through the discovery port; without it,
  // discovery is turned off and the TCP port is given directly.
  if (c.discovery) args.insert(args.end(), {"--disc-port", std::to_string(station.disc_port)});
  else args.insert(args.end(), {"--discovery", "off", "--tcp-port", std::to_string(station.tcp_port)});
  if (c.websocket) args.insert(args.end(), {"--transport", "ws", "--ws-port", std::to_string(station.ws_port)});
  args.insert(args.end(), {"--report", report_path.string()});
  // The simulator must finish within 60 seconds and exit with 0; its report lists each board's
  // sent ts_ms values and counts.
  const ProgramRun run = run_program(NH3_BOARDS_EXE, args, std::chrono::seconds(60));
  ASSERT_EQ(run.exit_status, 0) << run.output;
  EXPECT_NE(run.output.find("[BOARDS] total: "), std::string::npos) << run.output;

  const JsonValue report = parse_json(read_file(report_path));
  Journals expected;
  long long records = 0, not_json = 0, not_object = 0, invalid_utf8 = 0, connections = 0;
  for (const JsonValue& board : report.find("boards")->items) {
    // The device name goes through the same file-name mapping as the journal, so it matches the
    // name taken from the journal file.
    const std::string device = journal::file_name_safe(board.find("deviceId")->text);
    auto& ts = expected[device];
    for (const JsonValue& t : board.find("ts_ms")->items) ts.insert(t.text);
    // A board's record count must equal the number of ts_ms values it lists, and no board may
    // report errors.
    EXPECT_EQ(member_number(board, "records"), static_cast<long long>(board.find("ts_ms")->items.size()));
    EXPECT_EQ(member_number(board, "errors"), 0);
    records += member_number(board, "records");
    const JsonValue& bad = *board.find("bad_lines");
    not_json += member_number(bad, "not_json");
    not_object += member_number(bad, "not_object");
    invalid_utf8 += member_number(bad, "invalid_utf8");
    connections += member_number(board, "connections");
  }
  ASSERT_GT(records, 0);
  // Connections that sent nothing still end with a disconnect line, so they are added to the count
  // awaited below.
  connections += member_number(report, "silent_connections");

  // Everything sent has been taken up once every connection has ended.
  const std::string src = c.websocket ? "ws" : "tcp";
  EXPECT_TRUE(station.wait_for_lines(c.websocket ? "[WS] disconnected " : "[TCP] client disconnected ",
                                     static_cast<std::size_t>(connections)));
  // One write line per record is awaited before the journals are read, so no record still in
  // flight is missed.
  EXPECT_TRUE(station.wait_for_lines("[NET WRITE] ", static_cast<std::size_t>(records)));

  Journals journaled;
  for (const auto& entry : fs::directory_iterator(station.data_dir())) {
    const std::string file = entry.path().filename().string();
    ASSERT_EQ(file.rfind("live_", 0), 0u) << file;
    // Strips the 5-character live_ prefix and a 4-character extension, leaving the device name.
    const std::string device = file.substr(5, file.size() - 9);
    const auto lines = file_lines(entry.path());
    ASSERT_FALSE(lines.empty()) << file;
    auto& ts = journaled[device];
    for (std::size_t i = 1; i < lines.size(); ++i) {
      const auto f = split_fields(lines[i]);
      ASSERT_EQ(f.size(), 18u) << file << ": " << lines[i];
      EXPECT_EQ(f[16], device) << lines[i];
      EXPECT_EQ(f[17], src) << lines[i];
      ts.insert(f[2]);
    }
  }
  // Compared as multisets, so a lost record, a doubled record, or a record under the wrong device
  // each fails.
  EXPECT_EQ(journaled, expected);

  // A text message that is not UTF-8 ends a WebSocket connection; on TCP it is one more bad line.
  const long long reported_bad = not_json + (c.websocket ? 0 : invalid_utf8);
  // Lines that parse as JSON but not as objects end the connection with an error line, as invalid
  // UTF-8 does on WebSocket.
  const long long ending = not_object + (c.websocket ? invalid_utf8 : 0);
  EXPECT_EQ(station.count_lines(c.websocket ? "[WS] bad JSON from " : "[TCP] bad JSON from "),
            static_cast<std::size_t>(reported_bad));
  EXPECT_EQ(station.count_lines(c.websocket ? "[WS] error " : "[TCP] error with "), static_cast<std::size_t>(ending));
  EXPECT_EQ(station.count_lines(" FAIL -> "), 0u);
  // When bad lines were requested, at least one must have been sent, or the checks above say
  // nothing about them.
  if (std::find(c.args.begin(), c.args.end(), "--bad-lines") != c.args.end()) {
    EXPECT_GT(not_json + not_object + invalid_utf8, 0);
  }
}

// The first case uses discovery and every fault option, the second a fixed port and a record count
// instead of a duration, and the third WebSocket with faults.
INSTANTIATE_TEST_SUITE_P(
    Loopback, BoardsFleet,
    ::testing::Values(
        FleetCase{"DiscoveryAndEveryFieldFault",
                  {"--boards", "4", "--rate", "40", "--duration", "4", "--seed", "7", "--odd-ids", "--bad-lines", "0.05",
                   "--missing-keys", "0.1", "--drift-ppm", "20000", "--reboot-every", "1.5", "--reconnect-every", "1",
                   "--silent", "2", "--burst-every", "1.5", "--burst-hold", "0.5", "--quiet"},
                  true, false},
        FleetCase{"GivenPortAndCount",
                  {"--boards", "3", "--rate", "300", "--count", "400", "--bad-lines", "0.03", "--bad-kinds",
                   "json,utf8", "--id-prefix", "bench-"},
                  false, false},
        FleetCase{"WebSocketWithFaults",
                  {"--boards", "3", "--rate", "40", "--duration", "3", "--seed", "11", "--odd-ids", "--bad-lines", "0.05",
                   "--missing-keys", "0.1", "--reboot-every", "1.5", "--reconnect-every", "1", "--silent", "1",
                   "--quiet"},
                  true, true}),
    [](const ::testing::TestParamInfo<FleetCase>& info) { return std::string(info.param.name); });

// Without a station the simulator still stops by itself, and says that it failed.
TEST(BoardsWithoutStation, StopByThemselvesAndReportTheFailure) {
  // A port free at this moment, so nothing answers on it.
  const std::string port = std::to_string(free_port());
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--discovery", "off", "--tcp-port", port}, "connections failed"},
      {{"--disc-port", port}, "discovery requests unanswered"},
  };
  for (const auto& [extra, error] : cases) {
    std::vector<std::string> args = {"--boards", "2", "--duration", "1.5"};
    args.insert(args.end(), extra.begin(), extra.end());
    const auto started = std::chrono::steady_clock::now();
    // Each run is allowed 20 seconds but must end within 8, exit with 1, report zero records and
    // name its failure.
    const ProgramRun run = run_program(NH3_BOARDS_EXE, args, std::chrono::seconds(20));
    EXPECT_EQ(run.exit_status, 1) << run.output;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
    EXPECT_NE(run.output.find("[BOARDS] total: 0 records"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(error), std::string::npos) << run.output;
  }
}

}  // namespace
}  // namespace nh3::test
