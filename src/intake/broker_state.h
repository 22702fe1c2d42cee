// The broker state shared by the listeners and the dashboard's broker text: the peers of the open
// connections and the activity stamps. Everything starts empty at each start and lives in memory
// only. Each datum sits next to the mutex that guards it (broker_state.cpp); no function here
// holds a lock across I/O or a pause, nor two locks at once.
#pragma once

#include <optional>
#include <set>
#include <string>

namespace nh3::intake {

// Which registry of peers a connection belongs to.
enum class Transport { tcp, ws };

// Adds or removes a peer text; removing an absent text is no error.
void register_client(Transport transport, const std::string& peer);
void unregister_client(Transport transport, const std::string& peer);
// The peers currently registered (a copy).
std::set<std::string> registered_clients(Transport transport);

// Stamps the last network activity / last telemetry record with the wall clock now.
void mark_network_activity();
void mark_last_nh3();

// Whole seconds since the last telemetry record (cut toward zero, at least 0), or no value
// when no record has arrived since start.
std::optional<long long> age_of_last_nh3();

// "Broker: WS={n} clients, TCP={n} clients, {freshness}".
std::string broker_status_text();

// The pure parts of the two functions above, for given clock readings.
std::optional<long long> whole_age_at_least_zero(std::optional<double> last, double now);
std::string broker_text(std::size_t ws_count, std::size_t tcp_count, std::optional<double> age_seconds);

// Back to the initial state (tests only).
void reset_broker_state_for_tests();

}  // namespace nh3::intake
