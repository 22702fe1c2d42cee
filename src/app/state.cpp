/*
 * Defines the shared locks and client registries and keeps the two activity stamps, which are read
 * only through the age and status functions. Each function holds a lock as briefly as it can:
 * stamping reads the clock before locking, and values are copied out before any formatting.
 */
#include "app/state.h"

#include <cmath>

#include "app/platform.h"

namespace nh3 {

std::mutex FILE_LOCK;
std::mutex BROKER_LOCK;
std::mutex LAST_NH3_LOCK;
std::mutex TS_ANCHOR_LOCK;

std::set<std::string> TCP_CLIENTS;
std::set<std::string> WS_CLIENTS;

namespace {
double _last_net_activity = 0;           // guarded by BROKER_LOCK; 0 means none
std::optional<double> LAST_NH3_S;       // guarded by LAST_NH3_LOCK
}  // namespace

void register_client(std::set<std::string>& registry, const std::string& peer) {
  std::lock_guard lock(BROKER_LOCK);
  registry.insert(peer);
}

void unregister_client(std::set<std::string>& registry, const std::string& peer) {
  std::lock_guard lock(BROKER_LOCK);
  registry.erase(peer);
}

void _mark_net_activity() {
  const double now = wall_clock_seconds();
  std::lock_guard lock(BROKER_LOCK);
  _last_net_activity = now;
}

void _mark_last_nh3() {
  const double now = wall_clock_seconds();
  std::lock_guard lock(LAST_NH3_LOCK);
  LAST_NH3_S = now;
}

std::optional<long long> whole_age_at_least_zero(std::optional<double> last, double now) {
  if (!last) return std::nullopt;
  // Example: with last 100.0, now 102.7 gives 2. If the clock stepped back to now 98.0, the result
  // is -2, which is returned as 0.
  const long long age = static_cast<long long>(std::trunc(now - *last));
  return age < 0 ? 0 : age;
}

std::optional<long long> _age_last_nh3() {
  std::optional<double> last;
  {
    std::lock_guard lock(LAST_NH3_LOCK);
    last = LAST_NH3_S;
  }
  return whole_age_at_least_zero(last, wall_clock_seconds());
}

std::string broker_text(std::size_t ws_count, std::size_t tcp_count, std::optional<double> age_seconds) {
  std::string text = "Broker: WS=" + std::to_string(ws_count) + " clients, TCP=" + std::to_string(tcp_count) +
                     " clients, ";
  if (!age_seconds) return text + "aucune donnée réseau";
  return text + "dernière donnée il y a " + std::to_string(static_cast<long long>(std::trunc(*age_seconds))) + "s";
}

std::string _get_broker_status() {
  std::size_t ws = 0, tcp = 0;
  std::optional<double> age;
  {
    std::lock_guard lock(BROKER_LOCK);
    ws = WS_CLIENTS.size();
    tcp = TCP_CLIENTS.size();
    // The counts and the age are read under one lock so they describe the same moment. A stamp of
    // 0 means no activity yet, which yields the text without an age.
    if (_last_net_activity > 0) age = wall_clock_seconds() - _last_net_activity;
  }
  return broker_text(ws, tcp, age);
}

void reset_runtime_state_for_tests() {
  {
    std::lock_guard lock(BROKER_LOCK);
    TCP_CLIENTS.clear();
    WS_CLIENTS.clear();
    _last_net_activity = 0;
  }
  // The two locks are taken one after the other, never both at once.
  std::lock_guard lock(LAST_NH3_LOCK);
  LAST_NH3_S.reset();
}

}  // namespace nh3
