/*
 * Checks port text parsing, the broker status line, and the client registries and activity stamps
 * behind it; that state is global, so the registry test resets it before and after use.
 */
#include <gtest/gtest.h>

#include "app/config.h"
#include "app/state.h"

namespace nh3 {
namespace {

// Surrounding whitespace and one leading sign are accepted, and no port range is checked, so -5
// and 70000 parse. Fractions, hex, inner spaces and doubled signs give no value.
TEST(PortSettings, WholeDecimalNumbersOnly) {
  const std::pair<const char*, std::optional<long long>> cases[] = {
      {"7000", 7000}, {" 7000 ", 7000}, {"\t+80\n", 80}, {"-5", -5}, {"70000", 70000},
      {"12.5", {}},   {"abc", {}},      {"", {}},        {" ", {}},  {"+", {}}, {"1 2", {}}, {"0x10", {}},
      {"--5", {}},    {"+-5", {}},      {"- 5", {}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_port_text(text), expected) << text;
}

TEST(BrokerText, CountsAndFreshness) {
  EXPECT_EQ(broker_text(0, 0, std::nullopt), "Broker: WS=0 clients, TCP=0 clients, aucune donnée réseau");
  // The age is truncated toward zero and printed as is: 4.9 shows 4s and -1.5 shows -1s.
  EXPECT_EQ(broker_text(0, 2, 4.9), "Broker: WS=0 clients, TCP=2 clients, dernière donnée il y a 4s");
  EXPECT_EQ(broker_text(1, 1, -1.5), "Broker: WS=1 clients, TCP=1 clients, dernière donnée il y a -1s");
}

TEST(BrokerText, AgeOfLastRecord) {
  EXPECT_EQ(whole_age_at_least_zero(std::nullopt, 100.0), std::nullopt);
  // Whole seconds from last to now, clamped at zero: 102.9 - 100 gives 2, and 98 - 100 gives 0.
  EXPECT_EQ(whole_age_at_least_zero(100.0, 102.9), 2);
  EXPECT_EQ(whole_age_at_least_zero(100.0, 98.0), 0);
}

TEST(BrokerText, RegistriesAndStamps) {
  reset_runtime_state_for_tests();
  EXPECT_EQ(_get_broker_status(), "Broker: WS=0 clients, TCP=0 clients, aucune donnée réseau");
  register_client(TCP_CLIENTS, "10.0.0.5:1000");
  register_client(TCP_CLIENTS, "10.0.0.5:1001");
  register_client(WS_CLIENTS, "unknown");
  // Registering the same WS address twice still counts one client, hence WS=1 below.
  register_client(WS_CLIENTS, "unknown");
  _mark_net_activity();
  _mark_last_nh3();
  EXPECT_EQ(_get_broker_status(), "Broker: WS=1 clients, TCP=2 clients, dernière donnée il y a 0s");
  EXPECT_EQ(_age_last_nh3(), 0);
  unregister_client(WS_CLIENTS, "unknown");
  unregister_client(WS_CLIENTS, "unknown");  // absent: no error
  reset_runtime_state_for_tests();
}

}  // namespace
}  // namespace nh3
