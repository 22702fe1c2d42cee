/*
 * Keeps the broker's in-memory state behind two mutexes: the TCP and WS peer registries and the
 * last network activity are under broker_mutex, and the last telemetry time is under
 * last_nh3_mutex. Listeners call register_client and unregister_client for each connection and the
 * mark functions for each record. The status and age readers copy what they need under the lock,
 * then format it through the pure helpers whole_age_at_least_zero and broker_text.
 */
#include "intake/broker_state.h"

#include <cmath>
#include "ground/platform.h"
#include "ground/thread_annotations.h"

namespace nh3::intake {

using namespace nh3::ground;

namespace {

// Guards the two registries and the last network activity.
ground::Mutex broker_mutex;
std::set<std::string> tcp_clients GUARDED_BY(broker_mutex);
std::set<std::string> ws_clients GUARDED_BY(broker_mutex);
// The stamp comes from the wall clock, so 0 is taken to mean never stamped; broker_status_text
// tests for a value above 0.
double last_network_activity GUARDED_BY(broker_mutex) = 0;  // 0 means none

// Guards the time of the last telemetry record.
ground::Mutex last_nh3_mutex;
std::optional<double> last_nh3_seconds GUARDED_BY(last_nh3_mutex);

// Any transport other than tcp maps to the WS set; the caller must already hold broker_mutex.
std::set<std::string>& registry(Transport transport) REQUIRES(broker_mutex) {
  return transport == Transport::tcp ? tcp_clients : ws_clients;
}

}  // namespace

void register_client(Transport transport, const std::string& peer) {
  ground::MutexLock lock(broker_mutex);
  registry(transport).insert(peer);
}

void unregister_client(Transport transport, const std::string& peer) {
  ground::MutexLock lock(broker_mutex);
  registry(transport).erase(peer);
}

std::set<std::string> registered_clients(Transport transport) {
  ground::MutexLock lock(broker_mutex);
  return registry(transport);
}

void mark_network_activity() {
  // The clock is read before locking, so the critical section holds only the assignment.
  const double now = ground::wall_clock_seconds();
  ground::MutexLock lock(broker_mutex);
  last_network_activity = now;
}

void mark_last_nh3() {
  const double now = ground::wall_clock_seconds();
  ground::MutexLock lock(last_nh3_mutex);
  last_nh3_seconds = now;
}

// Example: last 100.0 and now 103.7 give trunc(3.7) = 3; a clock stepped back to now 98.0 gives
// -2, which is clamped to 0.
std::optional<long long> whole_age_at_least_zero(std::optional<double> last, double now) {
  if (!last) return std::nullopt;
  const long long age = static_cast<long long>(std::trunc(now - *last));
  return age < 0 ? 0 : age;
}

std::optional<long long> age_of_last_nh3() {
  std::optional<double> last;
  {
    ground::MutexLock lock(last_nh3_mutex);
    // Only the stamp is copied under the lock; the clock is read after the lock is released.
    last = last_nh3_seconds;
  }
  return whole_age_at_least_zero(last, ground::wall_clock_seconds());
}

std::string broker_text(std::size_t ws_count, std::size_t tcp_count, std::optional<double> age_seconds) {
  std::string text = "Broker: WS=" + std::to_string(ws_count) + " clients, TCP=" + std::to_string(tcp_count) +
                     " clients, ";
  if (!age_seconds) return text + "aucune donnée réseau";
  // No clamping happens here: an age of -2.4 prints as -2s.
  return text + "dernière donnée il y a " + std::to_string(static_cast<long long>(std::trunc(*age_seconds))) + "s";
}

std::string broker_status_text() {
  std::size_t ws = 0, tcp = 0;
  std::optional<double> age;
  {
    ground::MutexLock lock(broker_mutex);
    ws = ws_clients.size();
    tcp = tcp_clients.size();
    // With no activity stamped, age stays empty and the text ends with "aucune donnée réseau".
    if (last_network_activity > 0) age = ground::wall_clock_seconds() - last_network_activity;
  }
  return broker_text(ws, tcp, age);
}

void reset_broker_state_for_tests() {
  {
    ground::MutexLock lock(broker_mutex);
    tcp_clients.clear();
    ws_clients.clear();
    last_network_activity = 0;
  }
  // The two locks are taken one after the other, never held together.
  ground::MutexLock lock(last_nh3_mutex);
  last_nh3_seconds.reset();
}

}  // namespace nh3::intake
