// The command line of nh3-boards: long flags only ("--rate 5" or "--rate=5"), checked whole
// before anything is sent, so that a mistyped flag never runs a fleet other than the one asked for.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "boards/fleet_plan.h"

namespace nh3::boards {

enum class Transport { tcp, ws };

struct Options {
  FieldSettings field;
  long long count = 0;        // valid records per board; 0: no bound by count
  double duration_s = 0;      // 0: not given (see run_bound_s)
  std::string target = "127.0.0.1";
  Transport transport = Transport::tcp;
  bool discovery = true;
  int disc_port = 50000, tcp_port = 7000, ws_port = 80;
  std::string ws_path = "/ws";
  int silent = 0;             // extra connections that never send
  std::string report_path;    // empty: no report file
  bool quiet = false;
};

struct ParsedOptions {
  std::optional<Options> options;  // no value: see help / error
  bool help = false;
  std::string error;
};

// args without the program name. env holds the station's port variables that are set
// (DISC_PORT, TCP_PORT, WS_PORT): they give the defaults of the matching flags.
ParsedOptions parse_options(const std::vector<std::string>& args, const std::map<std::string, std::string>& env);

std::string usage_text();

// How long the run may last at most: --duration, else 60 s, or with --count its expected time
// plus 60 s (600 s when the rate is unbounded). Every run therefore ends by itself.
double run_bound_s(const Options& options);

}  // namespace nh3::boards
