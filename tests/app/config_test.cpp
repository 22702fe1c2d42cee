// Reading the port settings from the environment into the station's configuration.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "app/config.h"

namespace nh3 {
namespace {

using namespace nh3::app;

// Wraps a fixed map as an EnvironmentReader: the lambda owns the map, and a name not in it reads
// as unset (nullopt), like an absent environment variable.
EnvironmentReader environment_of(std::map<std::string, std::string> values) {
  return [values = std::move(values)](const char* name) -> std::optional<std::string> {
    const auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

// The same config is read twice: an empty environment leaves the defaults below, then set values
// replace them.
TEST(PortSettings, DefaultsAndSetValues) {
  ground::StationConfig config;
  read_port_settings(config, environment_of({}));
  EXPECT_EQ(config.dash_port, 8065);
  EXPECT_EQ(config.ws_port, 80);
  EXPECT_EQ(config.tcp_port, 7000);
  EXPECT_EQ(config.disc_port, 50000);
  // The expectations show that surrounding blanks and a leading plus sign are accepted, and that
  // out-of-range and negative numbers are stored as written.
  read_port_settings(config, environment_of({{"DASH_PORT", " 9000 "}, {"WS_PORT", "+81"}, {"TCP_PORT", "70000"},
                                             {"DISC_PORT", "-1"}}));
  EXPECT_EQ(config.dash_port, 9000);
  EXPECT_EQ(config.ws_port, 81);
  EXPECT_EQ(config.tcp_port, 70000);  // no range test here: the listener refuses it
  EXPECT_EQ(config.disc_port, -1);
}

TEST(PortSettings, FirstBadVariableNamed) {
  const std::pair<std::map<std::string, std::string>, std::string> cases[] = {
      {{{"TCP_PORT", "seven"}, {"DISC_PORT", "x"}}, "TCP_PORT"},  // read in order: TCP before DISC
      {{{"DASH_PORT", ""}}, "DASH_PORT"},                          // set but empty
      {{{"WS_PORT", "12.5"}}, "WS_PORT"},
  };
  for (const auto& [values, name] : cases) {
    // A fresh config per case, so no case sees values read by another.
    ground::StationConfig config;
    try {
      read_port_settings(config, environment_of(values));
      ADD_FAILURE() << name << " accepted";
    } catch (const std::runtime_error& e) {
      // Only checks that the bad variable's name appears in the message, not its wording.
      EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace nh3
