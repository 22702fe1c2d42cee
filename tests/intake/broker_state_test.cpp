/*
 * Checks the broker status line, built from the WebSocket and TCP client counts and the age of the
 * last network record, and the shared registries that feed it. The registry test resets that
 * shared state before and after, so no other test sees its clients or stamps.
 */
#include <gtest/gtest.h>

#include "intake/broker_state.h"

namespace nh3 {
namespace {

using namespace nh3::intake;

TEST(BrokerText, CountsAndFreshness) {
  EXPECT_EQ(broker_text(0, 0, std::nullopt), "Broker: WS=0 clients, TCP=0 clients, aucune donnée réseau");
  // The 4.9 second age shows as 4s and -1.5 shows as -1s, so the age is cut toward zero rather
  // than rounded, and a negative age is printed as it is.
  EXPECT_EQ(broker_text(0, 2, 4.9), "Broker: WS=0 clients, TCP=2 clients, dernière donnée il y a 4s");
  EXPECT_EQ(broker_text(1, 1, -1.5), "Broker: WS=1 clients, TCP=1 clients, dernière donnée il y a -1s");
}

TEST(BrokerText, AgeOfLastRecord) {
  EXPECT_EQ(whole_age_at_least_zero(std::nullopt, 100.0), std::nullopt);
  // The 2.9 second age cuts to 2, and a present time behind the stamp (98 - 100 = -2) gives 0
  // rather than a negative age.
  EXPECT_EQ(whole_age_at_least_zero(100.0, 102.9), 2);
  EXPECT_EQ(whole_age_at_least_zero(100.0, 98.0), 0);
}

TEST(BrokerText, RegistriesAndStamps) {
  reset_broker_state_for_tests();
  EXPECT_EQ(broker_status_text(), "Broker: WS=0 clients, TCP=0 clients, aucune donnée réseau");
  register_client(Transport::tcp, "10.0.0.5:1000");
  register_client(Transport::tcp, "10.0.0.5:1001");
  // Two WS registrations with the same peer text count as one client, while the two TCP peers with
  // different ports count as two.
  register_client(Transport::ws, "unknown");
  register_client(Transport::ws, "unknown");
  mark_network_activity();
  mark_last_nh3();
  EXPECT_EQ(broker_status_text(), "Broker: WS=1 clients, TCP=2 clients, dernière donnée il y a 0s");
  EXPECT_EQ(age_of_last_nh3(), 0);
  unregister_client(Transport::ws, "unknown");
  unregister_client(Transport::ws, "unknown");  // absent: no error
  reset_broker_state_for_tests();
}

}  // namespace
}  // namespace nh3
