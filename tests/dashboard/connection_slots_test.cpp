/*
 * Tests ConnectionSlots, which caps connections both in total and per address. Each case admits
 * the present connections, marks each one busy or waiting since a given time, then admits a
 * newcomer at epoch + 10 s. The case checks whether the newcomer is admitted, whether a close
 * callback for a displaced connection is handed back, whose own close callback ran, and the
 * resulting size. The second test shows that removing an already-displaced connection changes
 * nothing, and that set_waiting restarts a connection's waiting time.
 */
#include "dashboard/connection_slots.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace nh3::dashboard {
namespace {

using namespace std::chrono_literals;

// One connection already held before the newcomer arrives.
struct Present {
  std::string address;
  bool busy;
  std::chrono::seconds waiting_since;  // since the test's epoch; later is newer
};

struct Case {
  const char* what;
  std::vector<Present> present;
  std::string newcomer;
  bool admitted;
  std::optional<std::size_t> displaced;  // index into present
};

// At most 3 connections, 2 per address.
TEST(ConnectionSlots, NewcomerTakesThePlaceOfTheLongestWaitingOrIsRefusedWhenAllAreBusy) {
  // Traces: with a at 2 s and a at 1 s, the one waiting since 1 s (index 1) has waited longest and
  // goes. A busy connection is skipped, so the idle one at index 1 goes. With the server full, b
  // at 1 s is older than a at 3 s, and c is busy, so b goes.
  const Case cases[] = {
      {"room left", {{"a", false, 1s}}, "b", true, std::nullopt},
      {"address full: its longest waiting makes room", {{"a", false, 2s}, {"a", false, 1s}, {"b", false, 0s}}, "a", true, 1},
      {"address full: a busy one is never displaced", {{"a", true, 1s}, {"a", false, 2s}}, "a", true, 1},
      {"address full of busy connections: refused though the server has room", {{"a", true, 1s}, {"a", true, 2s}}, "a",
       false, std::nullopt},
      {"server full: the longest waiting of any address", {{"a", false, 3s}, {"b", false, 1s}, {"c", true, 0s}}, "d", true, 1},
      {"server full of busy connections: refused", {{"a", true, 1s}, {"b", true, 2s}, {"c", true, 3s}}, "d", false,
       std::nullopt},
  };
  const auto epoch = ConnectionSlots::Clock::time_point{};
  for (const Case& c : cases) {
    ConnectionSlots slots(3, 2);
    std::vector<int> closed(c.present.size(), 0);
    for (std::size_t i = 0; i < c.present.size(); ++i) {
      // Each present connection's callback bumps its own counter, so the test can see exactly
      // which one was closed, and how many times.
      const auto admission = slots.admit(c.present[i].address, epoch, [&closed, i] { ++closed[i]; });
      ASSERT_TRUE(admission.admitted) << c.what;
      if (c.present[i].busy) slots.set_busy(admission.id);
      else slots.set_waiting(admission.id, epoch + c.present[i].waiting_since);
    }
    auto admission = slots.admit(c.newcomer, epoch + 10s, [] {});
    EXPECT_EQ(admission.admitted, c.admitted) << c.what;
    EXPECT_EQ(static_cast<bool>(admission.close_displaced), c.displaced.has_value()) << c.what;
    // admit returns the displaced connection's close callback instead of running it; the test runs
    // it, then expects exactly that connection's counter at 1.
    if (admission.close_displaced) admission.close_displaced();
    for (std::size_t i = 0; i < closed.size(); ++i) EXPECT_EQ(closed[i], c.displaced == i ? 1 : 0) << c.what << " #" << i;
    // Size grows by one only for an admission without displacement; a displacement swaps one entry
    // for another.
    EXPECT_EQ(slots.size(), c.present.size() + (c.admitted && !c.displaced ? 1 : 0)) << c.what;
  }
}

TEST(ConnectionSlots, ClosedAndDisplacedConnectionsFreeTheirPlaceOnce) {
  const auto now = ConnectionSlots::Clock::time_point{};
  ConnectionSlots slots(2, 2);
  const auto first = slots.admit("a", now, [] {});
  const auto second = slots.admit("a", now + 1s, [] {});
  // The first connection has waited since now, the longest, so it is the one displaced.
  const auto third = slots.admit("a", now + 2s, [] {});  // displaces the first
  ASSERT_TRUE(third.admitted && third.close_displaced);
  slots.remove(first.id);  // the displaced connection closing later changes nothing
  EXPECT_EQ(slots.size(), 2u);
  slots.set_busy(third.id);
  slots.remove(second.id);
  EXPECT_EQ(slots.size(), 1u);
  // A kept-alive connection that has just been answered waits from then on, so one that came
  // before its answer has waited longer.
  slots.set_waiting(third.id, now + 5s);
  const auto fourth = slots.admit("a", now + 3s, [] {});
  const auto fifth = slots.admit("a", now + 6s, [] {});
  ASSERT_TRUE(fifth.admitted && fifth.close_displaced);
  // The fourth has waited since now + 3 s, longer than the third's reset time of now + 5 s, so
  // fifth displaced it even though it arrived later.
  slots.remove(fourth.id);  // it was the one displaced: no effect
  EXPECT_EQ(slots.size(), 2u);
}

}  // namespace
}  // namespace nh3::dashboard
