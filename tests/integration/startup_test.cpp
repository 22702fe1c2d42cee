/*
 * Starts the station executable through Station with different environment settings and checks
 * what it prints, which listeners come up, and how it ends when a port setting is bad or taken.
 * Running stations are checked through their stdout lines with wait_for_line. Failing ones are
 * checked through wait_exit and stderr_text.
 */
#include <gtest/gtest.h>

#include "support/station.h"

namespace nh3::test {
namespace {

TEST(Startup, BannerListenersAndDashboard) {
  Station station;
  EXPECT_TRUE(station.wait_for_line("[APP] Si tu vois '[WS] FAILED to start', c'est souvent le port 80 (droits admin)."));
  const auto root = station.wait_for_line("[APP] APP_ROOT=");
  ASSERT_TRUE(root);
  // The expected path is canonical, so the banner must print APP_ROOT and DATA_DIR resolved, not
  // as passed in.
  EXPECT_EQ(*root, "[APP] APP_ROOT=" + std::filesystem::canonical(station.folder).string());
  EXPECT_EQ(*station.wait_for_line("[APP] DATA_DIR="),
            "[APP] DATA_DIR=" + std::filesystem::canonical(station.data_dir()).string());
  EXPECT_TRUE(station.wait_for_line("[APP] WS_PORT=" + std::to_string(station.ws_port) + "  TCP_PORT=" +
                                    std::to_string(station.tcp_port) + "  DISC_PORT=" + std::to_string(station.disc_port)));
  EXPECT_TRUE(station.wait_for_line("[BROKER] Threads réseau lancés (UDP/TCP/WS)."));
  EXPECT_TRUE(station.wait_for_line("[TCP] listening on 0.0.0.0:" + std::to_string(station.tcp_port)));
  EXPECT_TRUE(station.wait_for_line("[UDP] listening on 0.0.0.0:" + std::to_string(station.disc_port)));
  EXPECT_TRUE(std::filesystem::is_directory(station.data_dir()));

  // With no board connected yet, the broker card on the page must report zero clients and no
  // network data.
  const std::string page = http_get(station.dash_port, "/");
  EXPECT_NE(page.find("200 OK"), std::string::npos);
  EXPECT_NE(page.find("Ulmara NH₃ — Dashboard"), std::string::npos);
  EXPECT_NE(page.find("Broker: WS=0 clients, TCP=0 clients, aucune donnée réseau"), std::string::npos);
}

// A fraction, letters and an empty value are each refused. The process exits nonzero, names
// TCP_PORT on stderr and never prints a listening line, yet the data directory already exists.
TEST(Startup, BadPortSettingStopsBeforeListening) {
  for (const char* text : {"12.5", "abc", ""}) {
    // wait_until_ready is false so that a station that never gets ready cannot hold up the
    // constructor.
    Station station({.env = {{"TCP_PORT", std::string(text)}}, .wait_until_ready = false});
    const auto status = station.wait_exit();
    ASSERT_TRUE(status) << text;
    EXPECT_NE(*status, 0) << text;
    EXPECT_NE(station.stderr_text().find("TCP_PORT"), std::string::npos) << text;
    EXPECT_EQ(station.count_lines("listening"), 0u) << text;
    EXPECT_TRUE(std::filesystem::is_directory(station.data_dir())) << text;
  }
}

TEST(Startup, PortWithSurroundingSpaceIsRead) {
  const int port = free_port();
  // Spaces around the number are trimmed, so the station listens on exactly the free port picked
  // above.
  Station station({.env = {{"TCP_PORT", " " + std::to_string(port) + " "}}});
  EXPECT_TRUE(station.wait_for_line("[TCP] listening on 0.0.0.0:" + std::to_string(port)));
}

TEST(Startup, TakenDiscoveryPortLeavesTheRestRunning) {
  Station first;
  // The second station takes the first one's discovery port. Only its TCP intake is checked below,
  // so the test passes whether that UDP bind succeeds or not.
  Station second({.env = {{"DISC_PORT", std::to_string(first.disc_port)}}, .wait_until_ready = false});
  ASSERT_TRUE(second.wait_for_line("[TCP] listening on"));
  // Address reuse lets a second UDP socket bind on Linux; either it listens or it says nothing.
  TcpClient client(second.tcp_port);
  client.send("{\"deviceId\":\"x\",\"ts_ms\":1}\n");
  EXPECT_TRUE(second.wait_for_line("[NET WRITE] live_x.csv OK -> x ts=1"));
}

TEST(Startup, TakenDashboardPortEndsTheProcessAtOnceWithItsReason) {
  Station first;
  // Reusing the first station's dashboard port must end the second process instead of leaving it
  // running without a page.
  Station second({.env = {{"DASH_PORT", std::to_string(first.dash_port)}}, .wait_until_ready = false});
  const auto status = second.wait_exit();
  ASSERT_TRUE(status) << "still running";
  // The status must be exactly 1, and stderr must name the port that could not be served.
  EXPECT_EQ(*status, 1);
  EXPECT_NE(second.stderr_text().find("cannot serve the dashboard on port " + std::to_string(first.dash_port)),
            std::string::npos)
      << second.stderr_text();
  // The banner line is still found after the exit, so output printed before the failure is flushed
  // rather than lost.
  EXPECT_TRUE(second.wait_for_line("[APP] Si tu vois")) << "lines printed before the end are all out";
}

}  // namespace
}  // namespace nh3::test
