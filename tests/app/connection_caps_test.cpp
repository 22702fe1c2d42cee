#include "app/connection_caps.h"

#include <gtest/gtest.h>

namespace nh3::app {
namespace {

TEST(ConnectionCaps, ShareWhatTheReserveLeavesWithinEachBound) {
  const struct {
    std::size_t limit;
    std::size_t tcp, ws, http;
  } cases[] = {
      {256, 96, 48, 48},          // a small limit: every kind gets its share, the reserve stays
      {1024, 480, 240, 240},      // the usual POSIX soft limit
      {20000, 1024, 1024, 256},   // a large one: each kind's own bound
      {1 << 20, 1024, 1024, 256},
      {64, 4, 4, 4},              // nothing beyond the reserve: still a few of each
      {0, 4, 4, 4},
  };
  for (const auto& c : cases) {
    const ground::ConnectionCaps caps = connection_caps(c.limit);
    EXPECT_EQ(caps.tcp, c.tcp) << c.limit;
    EXPECT_EQ(caps.ws, c.ws) << c.limit;
    EXPECT_EQ(caps.http, c.http) << c.limit;
    if (c.limit > kReservedDescriptors + 12)
      EXPECT_LE(caps.tcp + caps.ws + caps.http + kReservedDescriptors, c.limit) << c.limit;
  }
}

}  // namespace
}  // namespace nh3::app
