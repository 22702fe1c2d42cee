// Process-wide runtime state shared by the listeners and the dashboard. Everything starts empty
// at each start and lives in memory only.
//
// Locks (plain, not re-entrant; no code path ever holds two of them, nor holds one across network
// I/O or a pause):
//   FILE_LOCK      each single access to a journal or record file (header test-and-write, one
//                  append attempt, one whole journal parse)
//   BROKER_LOCK    TCP_CLIENTS, WS_CLIENTS and the last network activity
//   LAST_NH3_LOCK  the time of the last telemetry record
//   TS_ANCHOR_LOCK the measurement-clock anchors (owned by intake/measurement_clock)
#pragma once

#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace nh3 {

extern std::mutex FILE_LOCK;
extern std::mutex BROKER_LOCK;
extern std::mutex LAST_NH3_LOCK;
extern std::mutex TS_ANCHOR_LOCK;

// Peer texts of the open connections; guarded by BROKER_LOCK.
extern std::set<std::string> TCP_CLIENTS;
extern std::set<std::string> WS_CLIENTS;

// Adds or removes a peer text under BROKER_LOCK; removing an absent text is no error.
void register_client(std::set<std::string>& registry, const std::string& peer);
void unregister_client(std::set<std::string>& registry, const std::string& peer);

// Stamps the last network activity / last telemetry record with the wall clock now.
void _mark_net_activity();
void _mark_last_nh3();

// Whole seconds since the last telemetry record (cut toward zero, at least 0), or no value
// when no record has arrived since start.
std::optional<long long> _age_last_nh3();

// "Broker: WS={n} clients, TCP={n} clients, {freshness}".
std::string _get_broker_status();

// The pure parts of the two functions above, for given clock readings.
std::optional<long long> whole_age_at_least_zero(std::optional<double> last, double now);
std::string broker_text(std::size_t ws_count, std::size_t tcp_count, std::optional<double> age_seconds);

// Back to the initial state (tests only).
void reset_runtime_state_for_tests();

}  // namespace nh3
