/*
 * Drives a running Station's WebSocket intake over loopback and checks two things it leaves
 * behind: the console lines and the CSV journals in its data dir. Most tests use WsClient for
 * whole messages. raw_connection does the handshake by hand so a test can then send hand-built
 * frames, and ending_of finds the error line, if any, tied to one peer's disconnect. Console lines
 * are keyed by the peer's "ip:port", and every journaled record adds one "[NET WRITE]" line. The
 * registry test runs serve_websocket in this process, and the last test checks twenty concurrent
 * clients writing to one journal.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <set>

#include "support/temp_data_dir.h"
#include "intake/broker_state.h"
#include "intake/ws_listener.h"
#include "support/station.h"
#include "support/ws_client.h"

namespace nh3::test {
namespace {

using namespace nh3::intake;

// Index of the first console line starting with prefix, or -1.
long index_of(const std::vector<std::string>& lines, const std::string& prefix) {
  // rfind(prefix, 0) == 0 is a starts-with test, and find_if stops at the first match, so later
  // lines with the same prefix are never seen.
  const auto it = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  return it == lines.end() ? -1 : static_cast<long>(it - lines.begin());
}

// WebSocket frame opcodes passed to ws_frame: 0x1 text, 0x2 binary, 0x0 continuation of a
// fragmented message.
constexpr unsigned kText = 0x1, kBinary = 0x2, kContinuation = 0x0;

class WsIntake : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each TEST_F, so every test gets its own Station and data dir.
  Station station;
  // The device must be given in the file-name-safe form the station journals under, e.g. "lab_1"
  // for deviceId "lab/1".
  std::filesystem::path journal(const std::string& device) { return station.data_dir() / ("live_" + device + ".csv"); }

  // A raw connection that has completed the opening handshake on path.
  std::unique_ptr<TcpClient> raw_connection(const std::string& path) {
    auto client = std::make_unique<TcpClient>(station.ws_port);
    client->send(ws_upgrade_request(path));
    // Frames sent before the station has answered the upgrade are not read as frames.
    EXPECT_TRUE(station.wait_for_line("[WS] connection from 127.0.0.1:" + std::to_string(client->local_port()) +
                                      ", hdr=ESP32_???, path=" + path));
    // The upgrade reply must start with the 101 status before any frame is sent on this
    // connection.
    EXPECT_EQ(client->receive_all(std::chrono::milliseconds(100)).rfind("HTTP/1.1 101", 0), 0u);
    return client;
  }

  // Waits for the end of a connection; returns the text of its error line ("" when none came).
  std::string ending_of(const std::string& peer) {
    // The disconnected line is awaited first, so any error line for this peer has already been
    // printed when the lines are read.
    EXPECT_TRUE(station.wait_for_line("[WS] disconnected " + peer)) << peer;
    const auto lines = station.lines();
    const long error = index_of(lines, "[WS] error " + peer + ": ");
    const long gone = index_of(lines, "[WS] disconnected " + peer);
    // No error line means the connection ended in an orderly way, and the empty string stands for
    // that.
    if (error < 0) return "";
    EXPECT_LT(error, gone) << "the error line comes before the disconnected line";
    // Only the text after the "[WS] error <peer>: " prefix is returned, so callers compare the
    // message alone.
    return lines[static_cast<std::size_t>(error)].substr(("[WS] error " + peer + ": ").size());
  }
};

// Records are journaled under the deviceId found in each payload, never under the connection's
// device header.
TEST_F(WsIntake, TextAndBinaryRecordsAreJournaledUnderTheirOwnDeviceId) {
  WsClient board(station.ws_port, {.path = "/ws", .device_header = "header-board"});
  const std::string peer = board.peer();
  ASSERT_TRUE(station.wait_for_line("[WS] connection from " + peer + ", hdr=header-board, path=/ws"));
  // The null value and k_a0 leave nothing in the compared fields: the row shows only ts 1500 and
  // t_c 21.5.
  board.send_text(R"({"deviceId":"lab/1","ts_ms":1500,"t_c":21.5,"kal_a0":null,"k_a0":3})");
  // A binary message is read like a text one; the quoted numbers "1600" and "22" are journaled as
  // numbers, and NaN becomes "nan".
  board.send_binary(R"({"deviceId":"lab/1","ts_ms":"1600","t_c":"22","rh_pct":NaN})");
  // One message split over three frames is joined before parsing; true is journaled as "True".
  board.send_fragmented_text({R"({"deviceId":"lab/1",)", R"("ts_ms":1700,)", R"("soc":true})"});
  // The record sent last is awaited first; by the time its write line appears, all three records
  // have been handled.
  ASSERT_TRUE(station.wait_for_line("[NET WRITE] live_lab_1.csv OK -> lab_1 ts=1700"));
  EXPECT_TRUE(station.wait_for_line("[NET WRITE] live_lab_1.csv OK -> lab_1 ts=1500"));
  const auto lines = file_lines(journal("lab_1"));
  // One header line plus one row per record.
  ASSERT_EQ(lines.size(), 4u);
  const std::vector<std::vector<std::string>> expected = {
      {"1500", "", "", "", "", "", "", "", "", "21.5", "", "", "", "", "lab_1", "ws"},
      {"1600", "", "", "", "", "", "", "", "", "22", "nan", "", "", "", "lab_1", "ws"},
      {"1700", "", "", "", "", "", "", "", "", "", "", "", "", "True", "lab_1", "ws"},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // The comparison starts at the third field, so the first two fields of each row are not
    // checked here.
    const auto f = split_fields(lines[i + 1]);
    // Every journal row has 18 fields; the last two are the file-name-safe device and the
    // transport, "ws".
    ASSERT_EQ(f.size(), 18u) << lines[i + 1];
    EXPECT_EQ(std::vector<std::string>(f.begin() + 2, f.end()), expected[i]) << lines[i + 1];
  }
  EXPECT_FALSE(std::filesystem::exists(journal("header-board")));
  board.close();
  // A close frame from the board prints no error line, so ending_of gives "".
  EXPECT_EQ(ending_of(peer), "") << "an orderly close prints no error line";
}

TEST_F(WsIntake, EveryPathIsServedAliveAndAMissingHeaderShowsItsFallback) {
  const std::string paths[] = {"/", "/ws", "/any/where?x=1"};
  for (std::size_t i = 0; i < std::size(paths); ++i) {
    WsClient board(station.ws_port, {.path = paths[i], .device_header = std::nullopt});
    EXPECT_TRUE(station.wait_for_line("[WS] connection from " + board.peer() + ", hdr=ESP32_???, path=" + paths[i]));
    board.send_text("{\"deviceId\":\"p" + std::to_string(i) + "\"}");
    EXPECT_TRUE(station.wait_for_line("[NET WRITE] live_p" + std::to_string(i) + ".csv OK")) << paths[i];
    board.close();
  }
}

// A message that is not JSON prints a bad-JSON line with a quoted head of the message, and later
// messages on the same connection are still read.
TEST_F(WsIntake, BadJsonIsReportedWithTheMessageHeadAndTheConnectionGoesOn) {
  std::string e_acute;
  // 300 two-byte sequences make 600 bytes; the text head keeps 80 characters, which is the first
  // 160 bytes.
  for (int i = 0; i < 300; ++i) e_acute += "\xc3\xa9";
  std::string pairs;
  // The binary head keeps 80 bytes, shown as 40 escaped pairs.
  for (int i = 0; i < 40; ++i) pairs += "\\xc3\\xa9";
  const struct {
    bool text;
    std::string message;
    std::string head;
  } cases[] = {
      {true, "hello", "'hello'"},
      {false, "hello", "b'hello'"},
      {true, "", "''"},
      {false, "", "b''"},
      {true, "{\"a\":1} {\"b\":2}", "'{\"a\":1} {\"b\":2}'"},
      {true, "it's\xc2\xa0\t", "\"it's\\xa0\\t\""},
      {true, e_acute, "'" + e_acute.substr(0, 160) + "'"},  // 80 characters
      {false, e_acute, "b'" + pairs + "'"},                 // 80 bytes
  };
  WsClient board(station.ws_port);
  const std::string peer = board.peer();
  // Every case goes over one connection, so none of them may end it.
  for (const auto& c : cases) c.text ? board.send_text(c.message) : board.send_binary(c.message);
  board.send_text(R"({"deviceId":"after-bad"})");
  // The good record follows all the bad ones on the same connection, so its write line means they
  // have all been handled.
  ASSERT_TRUE(station.wait_for_line("[NET WRITE] live_after-bad.csv OK"));
  std::vector<std::string> heads;
  const std::string prefix = "[WS] bad JSON from " + peer + ": ";
  for (const auto& line : station.lines())
    if (line.rfind(prefix, 0) == 0) heads.push_back(line.substr(prefix.size()));
  // One bad-JSON line per case, in the order sent, so heads[i] matches cases[i].
  ASSERT_EQ(heads.size(), std::size(cases));
  for (std::size_t i = 0; i < heads.size(); ++i) EXPECT_EQ(heads[i], cases[i].head) << i;
  EXPECT_EQ(station.count_lines("[WS] error"), 0u);
}

// JSON that parses but is not an object (array, number, string, bool, null) makes the station
// close with code 1011.
TEST_F(WsIntake, ValueThatIsNotAnObjectEndsTheConnection) {
  const std::pair<bool, std::string> values[] = {
      {true, "[1,2]"}, {true, "5"}, {true, "\"text\""}, {true, "true"}, {true, "null"}, {false, "[1]"},
  };
  for (const auto& [text, value] : values) {
    WsClient board(station.ws_port);
    const std::string peer = board.peer();
    text ? board.send_text(value) : board.send_binary(value);
    try {
      // This later record must never be journaled; the send may throw because the station may
      // already have closed.
      board.send_text(R"({"deviceId":"after"})");
    } catch (const std::exception&) {
      // the station may already have closed
    }
    EXPECT_TRUE(board.closed_by_station()) << value;
    EXPECT_EQ(board.station_close_code(), 1011) << value;
    EXPECT_NE(ending_of(peer), "") << value;
  }
  // No connection got its "after" record through.
  EXPECT_FALSE(std::filesystem::exists(journal("after")));
}

// Closes with 1000 or 1001 give no error line, while a board close with 1011 is reported.
TEST_F(WsIntake, HowTheBoardClosesDecidesTheErrorLine) {
  const std::pair<int, std::string> codes[] = {
      {1000, ""}, {1001, ""}, {1011, "closed by the board with code 1011"},
  };
  for (const auto& [code, error] : codes) {
    WsClient board(station.ws_port);
    const std::string peer = board.peer();
    board.send_text(R"({"deviceId":"closing"})");
    board.close(code);
    EXPECT_EQ(ending_of(peer), error) << code;
  }
  {
    WsClient board(station.ws_port);
    const std::string peer = board.peer();
    board.send_text(R"({"deviceId":"reset"})");
    // The write is awaited before the reset so the reset hits an open, working connection.
    ASSERT_TRUE(station.wait_for_line("[NET WRITE] live_reset.csv OK"));
    board.reset();
    EXPECT_NE(ending_of(peer), "");
  }
  {
    auto raw = raw_connection("/eof");
    // A raw TcpClient has no peer(), so the peer key is built from its local port.
    const std::string peer = "127.0.0.1:" + std::to_string(raw->local_port());
    raw->close();
    // A TCP close without a WebSocket close frame gets its own error text.
    EXPECT_EQ(ending_of(peer), "connection closed without a close frame");
  }
}

TEST_F(WsIntake, BadFramesEndOnlyTheirOwnConnection) {
  WsClient good(station.ws_port);
  // Built to be exactly kWsMaxMessageBytes: the prefix, then x's, then the 2 closing bytes `"}`,
  // so the largest allowed message is accepted.
  std::string biggest = R"({"deviceId":"big","soc":")";
  biggest += std::string(kWsMaxMessageBytes - biggest.size() - 2, 'x') + "\"}";
  ASSERT_EQ(biggest.size(), kWsMaxMessageBytes);
  good.send_text(biggest);
  ASSERT_TRUE(station.wait_for_line("[NET WRITE] live_big.csv OK"));

  // Each half is under the limit, but the two together are at least one byte over it: 2 * (L / 2 +
  // 1) >= L + 1 for any L.
  const std::string half(kWsMaxMessageBytes / 2 + 1, 'y');
  const struct {
    std::string name;
    std::vector<std::string> frames;
    std::string error;  // part of the error line
    int close_code;     // in the station's close frame
  } cases[] = {
      {"one byte over the limit, announced", {ws_frame(kText, "{}", true, kWsMaxMessageBytes + 1)}, "limit", 1009},
      {"fragments over the limit", {ws_frame(kText, half, false), ws_frame(kContinuation, half)}, "limit", 1009},
      {"text that is not UTF-8", {ws_frame(kText, "{\"deviceId\":\"\xff\xfe\"}")}, "utf8", 1007},
      {"binary that is not UTF-8", {ws_frame(kBinary, "{\"deviceId\":\"\xff\xfe\"}")}, "not valid UTF-8", 1011},
      {"continuation without a start", {ws_frame(kContinuation, "{}")}, "continuation", 1002},
      {"reserved opcode", {ws_frame(0x3, "{}")}, "opcode", 1002},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    auto raw = raw_connection("/bad" + std::to_string(i));
    const std::string peer = "127.0.0.1:" + std::to_string(raw->local_port());
    try {
      // Every case uses a fresh raw connection; a send may throw once the station has closed.
      for (const auto& frame : c.frames) raw->send(frame);
    } catch (const std::exception&) {
      // the station may close before everything is sent
    }
    // The station's close frame: 0x88, length, code in two bytes.
    const std::string reply = raw->receive_all(std::chrono::milliseconds(300));
    ASSERT_GE(reply.size(), 4u) << c.name;
    EXPECT_EQ(static_cast<unsigned char>(reply[0]), 0x88) << c.name;
    // Example: 1009 arrives as bytes 0x03 0xF1, and 0x03 << 8 | 0xF1 = 1009.
    EXPECT_EQ(static_cast<unsigned char>(reply[2]) << 8 | static_cast<unsigned char>(reply[3]), c.close_code) << c.name;
    raw->close();
    const std::string error = ending_of(peer);
    EXPECT_NE(error, "") << c.name;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
    // After each bad connection ends, the good one still gets a record journaled.
    good.send_text("{\"deviceId\":\"still" + std::to_string(i) + "\"}");
    EXPECT_TRUE(station.wait_for_line("[NET WRITE] live_still" + std::to_string(i) + ".csv OK")) << c.name;
  }
  // One write for the largest message plus one per case; none of the bad frames produced a write.
  EXPECT_EQ(station.count_lines("[NET WRITE]"), 1u + std::size(cases));
}

TEST_F(WsIntake, MalformedHandshakesAreDroppedWithoutBlockingOthers) {
  // This client's handshake finishing shows the listener is up before the stalled one connects.
  WsClient early(station.ws_port);  // the listener is up
  TcpClient silent(station.ws_port);
  // The headers are cut off mid-line and never finished; the cases below must be served while this
  // connection hangs.
  silent.send("GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgr");  // and then nothing
  const struct {
    std::string request;
    std::string reply;  // start of the station's answer ("" when it just closes)
  } cases[] = {
      {"garbage\r\n\r\n", ""},
      {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 4"},
      {"GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 8\r\n\r\n",
       "HTTP/1.1 426"},
      {"POST /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\n\r\nhello", ""},
      {"GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: " + std::string(20000, 'p') + "\r\n\r\n", ""},
  };
  for (const auto& c : cases) {
    TcpClient client(station.ws_port);
    try {
      // The station may close before the whole request is sent.
      client.send(c.request);
    } catch (const std::exception&) {
    }
    const std::string reply = client.receive_all();
    // Only the start of the reply is compared, e.g. "HTTP/1.1 4" for any 4xx status.
    EXPECT_EQ(reply.substr(0, c.reply.size()), c.reply) << c.request.substr(0, 40);
  }
  WsClient board(station.ws_port);
  board.send_text(R"({"deviceId":"served"})");
  EXPECT_TRUE(station.wait_for_line("[NET WRITE] live_served.csv OK"));
  // Only the early and the final clients got a connection line; the stalled and malformed
  // handshakes never reached that point.
  EXPECT_EQ(station.count_lines("[WS] connection from"), 2u);
  EXPECT_EQ(station.count_lines("[WS] error"), 0u);
}

TEST(WsIntakeStart, TakenPortGivesTheFailureLineWhileTcpIntakeWorks) {
  const int port = free_port();
  // A socket bound and listening on the chosen port keeps it taken while the station starts.
  const int holder = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(holder, 1), 0);
  Station station({.env = {{"WS_PORT", std::to_string(port)}}});
  // The last banner line quotes the failure line too.
  ASSERT_TRUE(station.wait_for_lines("[WS] FAILED to start", 2));
  const auto lines = station.lines();
  const long listening =
      index_of(lines, "[WS] listening on 0.0.0.0:" + std::to_string(port) + " (path accepté: tout, ex /ws)");
  EXPECT_GE(listening, 0);
  // The listening line comes before the failure line.
  EXPECT_LT(listening, index_of(lines, "[WS] FAILED to start"));
  // The TCP intake still journals records when the WebSocket listener could not start.
  TcpClient board(station.tcp_port);
  board.send("{\"deviceId\":\"tcp-on\"}\n");
  EXPECT_TRUE(station.wait_for_line("[NET WRITE] live_tcp-on.csv OK"));
  // The holder is closed only at the end, so the port stays taken for the whole test.
  close(holder);
}

// The registry is read only by the broker card, so it is watched here on a listener run in
// this process.
TEST(WsRegistry, HoldsThePeerFromOpeningToTheEnd) {
  TempDataDir data;
  ground::StationConfig config;
  config.data_dir = data.dir;
  config.ws_port = free_port();
  boost::asio::io_context loop;
  // serve_websocket runs as a detached coroutine on this loop, which runs on its own thread.
  boost::asio::co_spawn(loop, serve_websocket(config), boost::asio::detached);
  std::thread runner([&] { loop.run(); });
  const auto registered = [] { return registered_clients(Transport::ws); };
  const auto wait_for_size = [&](std::size_t n) {
    // Polls every 20 ms, up to 250 times (about 5 s), until the registry holds n peers.
    for (int i = 0; i < 250 && registered().size() != n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return registered().size() == n;
  };
  {
    WsClient board(static_cast<int>(config.ws_port));
    WsClient other(static_cast<int>(config.ws_port));
    ASSERT_TRUE(wait_for_size(2));
    EXPECT_EQ(registered(), (std::set<std::string>{board.peer(), other.peer()}));
    // A non-object value makes the station close this connection.
    board.send_text("[1]");
    ASSERT_TRUE(board.closed_by_station());
    // Checked right after closed_by_station returns with no wait, so the peer must already be gone
    // when the close reaches the board.
    EXPECT_EQ(registered(), std::set<std::string>{other.peer()}) << "removed before the connection is closed";
    other.close();
    EXPECT_TRUE(wait_for_size(0));
  }
  // The clients are destroyed at the end of the block above, before the loop stops and its thread
  // is joined.
  loop.stop();
  runner.join();
}

TEST(WsIntakeConcurrency, TwentyClientsOfFiftyRecordsGiveWholeRows) {
  Station station;
  constexpr int kClients = 20, kRecords = 50;
  std::vector<std::thread> boards;
  for (int c = 0; c < kClients; ++c) {
    boards.emplace_back([&, c] {
      WsClient board(station.ws_port, {.device_header = "board" + std::to_string(c)});
      for (int r = 0; r < kRecords; ++r) {
        // All boards write into one journal, text and binary messages mixed.
        const std::string record = "{\"deviceId\":\"fleet\",\"ts_ms\":" + std::to_string(c * 1000 + r) + ",\"t_c\":" +
                                   std::to_string(c) + ".5,\"soc\":\"" + std::string(50, 'a' + c) + "\"}";
        // Odd records go as binary and even ones as text.
        r % 2 ? board.send_binary(record) : board.send_text(record);
      }
      board.close();
    });
  }
  for (auto& t : boards) t.join();
  // Waits up to 60 s for all 1000 write lines.
  ASSERT_TRUE(station.wait_for_lines("[NET WRITE] live_fleet.csv OK", kClients * kRecords, std::chrono::seconds(60)));
  const auto lines = file_lines(station.data_dir() / "live_fleet.csv");
  ASSERT_EQ(lines.size(), 1u + kClients * kRecords);
  std::set<std::string> counters;
  std::vector<int> last(kClients, -1);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const auto f = split_fields(lines[i]);
    ASSERT_EQ(f.size(), 18u) << lines[i];
    const int counter = std::stoi(f[2]);
    // The client comes back from ts_ms: 7042 / 1000 = 7, and 7042 % 1000 = 42 is the record.
    const int c = counter / 1000;
    // f[11] is t_c, f[15] soc and f[17] the transport; a row mixing two clients' fields would fail
    // here.
    EXPECT_EQ(f[11], std::to_string(c) + ".5");
    EXPECT_EQ(f[15], std::string(50, 'a' + c));
    EXPECT_EQ(f[17], "ws");
    EXPECT_GT(counter % 1000, last[c]) << "one connection's records are journaled in order";
    last[c] = counter % 1000;
    counters.insert(f[2]);
  }
  // Every one of the 1000 counters appears, each exactly once.
  EXPECT_EQ(counters.size(), static_cast<std::size_t>(kClients * kRecords));
  EXPECT_TRUE(station.wait_for_lines("[WS] disconnected", kClients));
  // All twenty boards closed in an orderly way.
  EXPECT_EQ(station.count_lines("[WS] error"), 0u);
}

}  // namespace
}  // namespace nh3::test
