// Which connections the dashboard's HTTP server keeps open. A connection is waiting from the
// moment it may send a request until that request's header is whole (a new connection, a
// kept-alive one between requests, a client sending its header slowly), and busy while its
// request is read past the header, handled and answered. Each client address may hold
// max_per_address connections and the server max_total; a newcomer beyond either bound takes
// the place of the connection that has waited longest (of its address, or of all), so waiting
// clients can never lock new ones out; only when every connection in the way is busy is the
// newcomer refused. The table is shared by the server's I/O threads: its own mutex guards it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace nh3::dashboard {

class ConnectionSlots {
 public:
  using Id = std::uint64_t;
  using Clock = std::chrono::steady_clock;

  ConnectionSlots(std::size_t max_total, std::size_t max_per_address);

  struct Admission {
    bool admitted = false;
    Id id = 0;
    // Set when another connection lost its place to this one; the caller closes it (outside
    // any lock). Its entry is already gone.
    std::function<void()> close_displaced;
  };
  // A new connection from address, waiting from now; close is how it is closed should it lose
  // its place later.
  Admission admit(const std::string& address, Clock::time_point now, std::function<void()> close);

  // A connection begins waiting for a request (again), or has a whole request header.
  void set_waiting(Id id, Clock::time_point now);
  void set_busy(Id id);
  // The connection has closed; an id already displaced or removed is no error.
  void remove(Id id);

  std::size_t size() const;

 private:
  struct Entry {
    std::string address;
    bool waiting = true;
    Clock::time_point since;
    std::function<void()> close;
  };
  // The entry of address (all addresses when empty) that has waited longest, or end().
  std::unordered_map<Id, Entry>::iterator longest_waiting(const std::string* address);

  const std::size_t max_total_;
  const std::size_t max_per_address_;
  mutable std::mutex mutex_;
  std::unordered_map<Id, Entry> entries_;                  // guarded by mutex_
  std::unordered_map<std::string, std::size_t> per_address_;  // guarded by mutex_
  Id next_id_ = 1;                                         // guarded by mutex_
};

}  // namespace nh3::dashboard
