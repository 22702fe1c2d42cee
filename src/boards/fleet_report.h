// What a run of the simulator tells at its end: the summary lines on the console and, when asked,
// a JSON report for scripts and tests.
#pragma once

#include <string>
#include <vector>

#include "boards/fleet_runner.h"
#include "boards/options.h"

namespace nh3::boards {

// "[BOARDS] ..." lines: one per board, the totals, the silent connections, the errors.
std::vector<std::string> summary_lines(const Options& options, const FleetResult& result);

// The report: {"transport", "elapsed_s", "interrupted", "boards": [{"deviceId", "records",
// "bad_lines": {"not_json", "not_object", "invalid_utf8"}, "connections", "errors", "lost",
// "ts_ms": [...]}], "silent_connections", "totals": {"records", "bad_lines", "errors"}}.
std::string report_json(const Options& options, const FleetResult& result);

// Writes report_json to path; throws std::runtime_error when it cannot.
void write_report(const std::string& path, const Options& options, const FleetResult& result);

// True when every board sent without error and something was sent: the exit status 0.
bool run_succeeded(const FleetResult& result);

}  // namespace nh3::boards
