// The station under a small limit of open descriptors: connections that only take descriptors
// never cost a connected board its rows, the page or the WebSocket intake.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "support/station.h"
#include "support/ws_client.h"

namespace nh3::test {
namespace {

// Silent connections, closed together. They are opened a few at a time, each few given a moment
// to be established (the listener's backlog is small), so a station that stops accepting cannot
// hold the test up for long.
class Crowd {
 public:
  Crowd(int port, int count) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    constexpr int kAtOnce = 4;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (static_cast<int>(fds_.size()) < count && std::chrono::steady_clock::now() < deadline) {
      std::vector<pollfd> opening;
      for (int i = 0; i < kAtOnce && static_cast<int>(fds_.size()) < count; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (fd < 0) return;
        connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        fds_.push_back(fd);
        opening.push_back({fd, POLLOUT, 0});
      }
      const auto until = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::seconds(3));
      for (auto& p : opening)
        while (std::chrono::steady_clock::now() < until && poll(&p, 1, 50) == 0) {
        }
    }
  }
  std::size_t size() const { return fds_.size(); }
  ~Crowd() {
    for (const int fd : fds_) close(fd);
  }
  Crowd(const Crowd&) = delete;
  Crowd& operator=(const Crowd&) = delete;

 private:
  std::vector<int> fds_;
};

constexpr long kSmallLimit = 128;

TEST(DescriptorLimit, IdleConnectionsLeaveDescriptorsForBoardsJournalsThePageAndWebSockets) {
  Station station({.descriptor_limit = DescriptorLimit{kSmallLimit, kSmallLimit}});
  TcpClient board(station.tcp_port);
  ASSERT_TRUE(station.wait_for_line("[TCP] client connected from 127.0.0.1:" + std::to_string(board.local_port())));

  Crowd idle(station.tcp_port, 160);  // more than the limit
  // Each connection is either held (connected line) or refused (error line) once accepted.
  EXPECT_TRUE(station.wait_for_lines("[TCP] ", 1 + idle.size() + 1, std::chrono::seconds(10)))
      << "every idle connection accepted; output ends: " << station.lines().back();
  EXPECT_GT(station.count_lines("[TCP] error with 127.0.0.1:"), 0u) << "connections beyond the cap are refused";
  EXPECT_EQ(station.count_lines("[TCP] accept error"), 0u);

  for (int i = 1; i <= 20; ++i)
    board.send("{\"deviceId\":\"board\",\"ts_ms\":" + std::to_string(i * 1000) + "}\n");
  EXPECT_TRUE(station.wait_for_lines("[NET WRITE] live_board.csv OK -> board ts=", 20));
  EXPECT_EQ(station.count_lines("[NET WRITE] live_board.csv FAIL"), 0u);
  EXPECT_EQ(file_lines(station.data_dir() / "live_board.csv").size(), 21u);

  EXPECT_EQ(http_get(station.dash_port, "/").rfind("HTTP/1.1 200 OK", 0), 0u);
  TcpClient ws(station.ws_port);
  ws.send(ws_upgrade_request("/ws"));
  EXPECT_EQ(ws.receive_until("\r\n\r\n").rfind("HTTP/1.1 101", 0), 0u);
}

TEST(DescriptorLimit, TheSoftLimitIsRaisedToTheHardOneAtStart) {
  rlimit own{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &own), 0);
  const long hard = own.rlim_max == RLIM_INFINITY ? 4096 : std::min<long>(static_cast<long>(own.rlim_max), 4096);
  if (hard <= kSmallLimit) GTEST_SKIP() << "hard limit too low to see a raise";
  Station station({.descriptor_limit = DescriptorLimit{kSmallLimit, hard}});
  EXPECT_EQ(station.descriptor_soft_limit(), hard);
}

}  // namespace
}  // namespace nh3::test
