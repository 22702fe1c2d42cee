/*
 * Checks the UDP discovery answer twice: first by calling discovery_reply directly on sample
 * datagrams, then by sending datagrams with udp_exchange to a running Station's discovery port. In
 * both, a recognised request must get "OK_NH3:" followed by the TCP port, and anything else must
 * get no reply at all.
 */
#include <gtest/gtest.h>

#include "intake/udp_discovery.h"
#include "support/station.h"

namespace nh3::test {
namespace {

using namespace nh3::intake;

// Leading white space and invalid bytes before the request still get a reply. A lowercase prefix,
// a missing colon, an empty datagram, other leading bytes or the reply text itself get none.
TEST(DiscoveryReply, RecognisesTheRequestOnly) {
  const std::pair<std::string, bool> cases[] = {
      {"HELLO_NH3:", true},
      {"HELLO_NH3:board-7", true},
      {"  HELLO_NH3:x\r\n", true},
      {"\xc2\xa0\xe3\x80\x80HELLO_NH3:", true},  // no-break space, ideographic space
      {"HEL\xffLO_NH3:", true},                  // invalid byte dropped before the test
      {"\x1c\x1f\xc2\x85\xe1\x9a\x80\xe2\x80\x8a\xe2\x80\xa8\xe2\x80\xaf\xe2\x81\x9fHELLO_NH3:", true},
      {"\xe2\x80\x8bHELLO_NH3:", false},  // zero width space is no white space
      {"\xe1\xa0\x8eHELLO_NH3:", false},  // nor is the Mongolian vowel separator
      {"\xef\xbb\xbfHELLO_NH3:", false},  // nor a byte-order mark
      {"hello_nh3:", false},
      {"HELLO_NH3", false},
      {"", false},
      {"OK_NH3:7000", false},
      {"xHELLO_NH3:", false},
  };
  for (const auto& [datagram, answered] : cases) {
    const auto reply = discovery_reply(datagram, 7000);
    EXPECT_EQ(reply.has_value(), answered) << datagram;
    if (reply) {
      // The port given to discovery_reply, 7000 here, must come back unchanged in every reply.
      EXPECT_EQ(*reply, "OK_NH3:7000");
    }
  }
}

TEST(Discovery, AnswersEachSenderWithTheTcpPort) {
  Station station;
  const std::string expected = "OK_NH3:" + std::to_string(station.tcp_port);
  EXPECT_EQ(udp_exchange(station.disc_port, "HELLO_NH3:"), expected);
  EXPECT_EQ(udp_exchange(station.disc_port, "  HELLO_NH3:abc\r\n"), expected);
  // When no reply is expected, the 300 ms limit bounds the wait before udp_exchange gives nullopt.
  EXPECT_EQ(udp_exchange(station.disc_port, "hello_nh3:", std::chrono::milliseconds(300)), std::nullopt);
  EXPECT_EQ(udp_exchange(station.disc_port, std::string(3000, 'x'), std::chrono::milliseconds(300)), std::nullopt);
  EXPECT_EQ(udp_exchange(station.disc_port, "HELLO_NH3:" + std::string(3000, 'x')), expected);
  EXPECT_EQ(station.count_lines("[UDP] error"), 0u);
  // Two lines are expected whatever the number of requests, so none of the exchanges above may
  // print anything.
  EXPECT_EQ(station.count_lines("[BROKER]") + station.count_lines("[UDP]"), 2u);  // nothing logged per request
}

}  // namespace
}  // namespace nh3::test
