// The network side of the simulator: plays every board of the fleet against the station on one
// thread (one Asio event loop, each board a coroutine), from discovery to the last record, and
// counts what was sent. What each line says comes from the pure generator (board_model,
// field_faults, record_json); this module only decides when it leaves and on which connection.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "boards/options.h"

namespace nh3::boards {

struct BoardStats {
  std::string device_id;
  long long records = 0;             // valid records written whole to a connection
  long long bad_lines[3] = {};       // written: not JSON, not an object, invalid UTF-8
  long long connections = 0;         // connections opened (after discovery and handshake)
  long long discovery_unanswered = 0;
  long long connect_failures = 0;
  long long send_failures = 0;
  long long closed_by_station = 0;   // connections the station closed unasked
  long long lost = 0;                // valid records of writes that failed
  std::vector<std::string> sent_ts;  // with keep_sent: ts_ms text of each valid record sent

  long long errors() const { return discovery_unanswered + connect_failures + send_failures + closed_by_station; }
  long long bad_total() const { return bad_lines[0] + bad_lines[1] + bad_lines[2]; }
};

struct FleetResult {
  std::vector<BoardStats> boards;
  BoardStats silent;        // the silent connections, together
  double elapsed_s = 0;
  bool interrupted = false;
};

// Runs the fleet until every board has sent --count records, the run's bound has passed, or
// SIGINT/SIGTERM arrives; then closes every connection in an orderly way. log gets each progress
// line (never called concurrently). keep_sent fills BoardStats::sent_ts.
FleetResult run_fleet(const Options& options, const std::function<void(const std::string&)>& log, bool keep_sent);

}  // namespace nh3::boards
