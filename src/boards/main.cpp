// nh3-boards: plays a fleet of NH3 sensor boards against a station, for demonstrations, tests,
// benchmarks and checking a PC's ports before going to the field. See --help.
#include <cstdlib>
#include <exception>
#include <iostream>

#include "ground/console.h"
#include "ground/platform.h"
#include "boards/fleet_report.h"
#include "boards/fleet_runner.h"
#include "boards/options.h"

int main(int argc, char** argv) {
  using namespace nh3;
  using namespace nh3::ground;
  using namespace nh3::boards;
  prepare_console();
  // argv[0] is skipped, because parse_options expects the arguments without the program name.
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::map<std::string, std::string> env;
  // Only variables that are set go into env, so an unset one leaves the Options default in place.
  for (const char* name : {"DISC_PORT", "TCP_PORT", "WS_PORT"})
    if (const char* value = std::getenv(name)) env[name] = value;

  // Everything is parsed and checked before any line is printed or sent.
  const ParsedOptions parsed = parse_options(args, env);
  if (parsed.help) {
    std::cout << usage_text();
    return 0;
  }
  if (!parsed.options) {
    std::cerr << "nh3-boards: " << parsed.error << "\n(nh3-boards --help lists the options)\n";
    // Status 2 is kept for bad options, apart from the 1 of a failed run.
    return 2;
  }
  const Options& options = *parsed.options;
  // With discovery the banner names the discovery port; without it, the port of the chosen
  // transport.
  const std::string where =
      options.discovery ? "discovery at " + options.target + ":" + std::to_string(options.disc_port)
                        : options.target + ":" + std::to_string(options.transport == Transport::ws ? options.ws_port
                                                                                                  : options.tcp_port);
  if (!options.quiet)
    console_line("[BOARDS] " + std::to_string(options.field.boards) + " boards over " +
                 (options.transport == Transport::ws ? "ws" : "tcp") + ", " + where + ", for at most " +
                 std::to_string(static_cast<long long>(run_bound_s(options))) + " s");

  FleetResult result;
  try {
    // sent_ts is only collected when a report file is asked for.
    result = run_fleet(options, console_line, !options.report_path.empty());
  } catch (const std::exception& e) {
    std::cerr << "nh3-boards: " << e.what() << "\n";
    return 1;
  }
  // The summary is printed even with --quiet, which only suppresses the banner.
  for (const auto& line : summary_lines(options, result)) console_line(line);
  if (!options.report_path.empty()) {
    try {
      // A failing report write gives status 1 after the summary has already been printed.
      write_report(options.report_path, options, result);
    } catch (const std::exception& e) {
      std::cerr << "nh3-boards: " << e.what() << "\n";
      return 1;
    }
  }
  return run_succeeded(result) ? 0 : 1;
}
