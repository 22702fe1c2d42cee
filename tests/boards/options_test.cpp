// The simulator's command line: a mistyped or impossible option must stop it before it sends
// anything, and the run must always have a bound.
#include <gtest/gtest.h>

#include "boards/options.h"

namespace nh3::boards {
namespace {

// Forwards to parse_options with an explicit environment map instead of the process environment,
// so each case decides which port variables exist; by default there are none.
ParsedOptions parse(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
  return parse_options(args, env);
}

// With no arguments and no environment, no --count or --duration is given, so the run bound falls
// back to 60 seconds.
TEST(BoardsOptions, DefaultsAreASmallCleanFleetOnLoopback) {
  const auto p = parse({});
  ASSERT_TRUE(p.options) << p.error;
  const Options& o = *p.options;
  EXPECT_EQ(o.field.boards, 3);
  EXPECT_EQ(o.field.rate, 1.0);
  EXPECT_EQ(o.target, "127.0.0.1");
  EXPECT_EQ(o.transport, Transport::tcp);
  EXPECT_TRUE(o.discovery);
  EXPECT_EQ(o.disc_port, 50000);
  EXPECT_EQ(o.tcp_port, 7000);
  EXPECT_EQ(o.ws_port, 80);
  EXPECT_EQ(o.field.bad_lines, 0);
  EXPECT_EQ(o.field.missing_keys, 0);
  EXPECT_FALSE(o.field.odd_ids);
  EXPECT_EQ(run_bound_s(o), 60);
}

// Mixes the "--flag value" and "--flag=value" forms in one line. DISC_PORT carries surrounding
// spaces and is still read as 51000. TCP_PORT=7001 from the environment loses to the --tcp-port
// flag.
TEST(BoardsOptions, FlagsInBothFormsAndPortsFromTheStationsVariables) {
  const auto p = parse({"--boards", "7", "--rate=2.5", "--transport", "ws", "--discovery=off", "--tcp-port", "7100",
                        "--odd-ids", "--bad-lines", "0.05", "--bad-kinds", "utf8,json", "--missing-keys=0.2",
                        "--drift-ppm", "50", "--reboot-every", "600", "--reconnect-every", "120", "--silent", "2",
                        "--burst-every", "30", "--burst-hold", "5", "--seed", "9", "--target", "192.168.1.255",
                        "--ws-path", "/telemetry", "--report", "r.json", "--quiet", "--count", "100"},
                       {{"DISC_PORT", " 51000 "}, {"WS_PORT", "8080"}, {"TCP_PORT", "7001"}});
  ASSERT_TRUE(p.options) << p.error;
  const Options& o = *p.options;
  EXPECT_EQ(o.field.boards, 7);
  EXPECT_EQ(o.field.rate, 2.5);
  EXPECT_EQ(o.transport, Transport::ws);
  EXPECT_FALSE(o.discovery);
  EXPECT_EQ(o.disc_port, 51000);  // from the environment
  EXPECT_EQ(o.ws_port, 8080);
  EXPECT_EQ(o.tcp_port, 7100);    // the flag wins over the environment
  EXPECT_TRUE(o.field.odd_ids);
  EXPECT_EQ(o.field.bad_lines, 0.05);
  // The comma list becomes a bit mask, the OR of the named BadKind values, so "utf8,json" sets
  // both the invalid_utf8 and not_json bits.
  EXPECT_EQ(o.field.bad_kinds, static_cast<unsigned>(BadKind::not_json) | static_cast<unsigned>(BadKind::invalid_utf8));
  EXPECT_EQ(o.field.missing_keys, 0.2);
  EXPECT_EQ(o.field.drift_ppm, 50);
  EXPECT_EQ(o.field.reboot_every_s, 600);
  EXPECT_EQ(o.field.reconnect_every_s, 120);
  EXPECT_EQ(o.silent, 2);
  EXPECT_EQ(o.field.burst_every_s, 30);
  EXPECT_EQ(o.field.burst_hold_s, 5);
  EXPECT_EQ(o.field.seed, 9u);
  EXPECT_EQ(o.target, "192.168.1.255");
  EXPECT_EQ(o.ws_path, "/telemetry");
  EXPECT_EQ(o.report_path, "r.json");
  EXPECT_TRUE(o.quiet);
  EXPECT_EQ(o.count, 100);
  // 100 lines at 2.5 per second take 40 s, and the 60 s margin makes the bound 100 s.
  EXPECT_EQ(run_bound_s(o), 100 / 2.5 + 60);  // --count alone: its expected time, and a margin
}

TEST(BoardsOptions, RunBoundAlwaysExists) {
  // Expected bounds per case: --duration alone is the bound; with both flags --duration wins (5,
  // not 10/1 + 60); 10 lines at rate 10 take 1 s, plus 60 gives 61; --count with rate 0 gives 600;
  // rate 0 without --count keeps the 60 s default.
  const std::pair<std::vector<std::string>, double> cases[] = {
      {{}, 60},
      {{"--duration", "5"}, 5},
      {{"--count", "10", "--duration", "5"}, 5},
      {{"--count", "10", "--rate", "10"}, 61},
      {{"--count", "10", "--rate", "0"}, 600},
      {{"--rate", "0"}, 60},
  };
  for (const auto& [args, bound] : cases) {
    const auto p = parse(args);
    ASSERT_TRUE(p.options) << p.error;
    // args.size() is streamed only to tell the failing case apart.
    EXPECT_EQ(run_bound_s(*p.options), bound) << args.size();
  }
}

// Zero boards and a port of 70000 are refused with the same "whole number" text as malformed
// digits. A burst hold of 8 exceeds 70 % of 10, which is 7.
TEST(BoardsOptions, RefusedCommandLines) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--bords", "3"}, "unknown option --bords"},
      {{"--boards"}, "--boards needs a value"},
      {{"--boards", "0"}, "--boards wants a whole number"},
      {{"--boards", "3x"}, "--boards wants a whole number"},
      {{"--rate", "-1"}, "--rate wants a number"},
      {{"--rate", "nan"}, "--rate wants a number"},
      {{"--duration", "0"}, "--duration wants a number"},
      {{"--bad-lines", "1.5"}, "--bad-lines wants a number"},
      {{"--bad-kinds", "json,xml"}, "--bad-kinds wants a list"},
      {{"--bad-kinds", ""}, "--bad-kinds wants a list"},
      {{"--transport", "udp"}, "--transport wants tcp or ws"},
      {{"--discovery", "yes"}, "--discovery wants on or off"},
      {{"--tcp-port", "70000"}, "--tcp-port wants a whole number"},
      {{"--target", "station.local"}, "--target wants an IPv4 address"},
      {{"--ws-path", "ws"}, "--ws-path wants a path"},
      {{"--quiet=1"}, "--quiet takes no value"},
      {{"5"}, "unexpected argument '5'"},
      {{"--burst-every", "10", "--burst-hold", "8"}, "--burst-hold must be at most 70 % of --burst-every"},
  };
  for (const auto& [args, error] : cases) {
    const auto p = parse(args);
    EXPECT_FALSE(p.options) << error;
    // rfind(error, 0) == 0 holds only when p.error begins with the expected text, so the parser
    // may append detail after it.
    EXPECT_EQ(p.error.rfind(error, 0), 0u) << p.error;
  }
  // A bad environment value is reported with its variable name and quoted value, and this text
  // must match exactly.
  const auto bad_env = parse({}, {{"TCP_PORT", "seven"}});
  EXPECT_FALSE(bad_env.options);
  EXPECT_EQ(bad_env.error, "TCP_PORT='seven' is not a port number");
  // --help sets the help flag even when it comes after valid options.
  EXPECT_TRUE(parse({"--rate", "2", "--help"}).help);
}

}  // namespace
}  // namespace nh3::boards
