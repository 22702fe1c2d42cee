/*
 * Keeps the table of open connections behind one mutex. admit adds an entry, displacing the
 * longest-waiting one when a bound is reached; set_waiting and set_busy change an entry's state as
 * its requests come and go; remove drops it when the connection closes. Beside the entries, a
 * count per address always equals the number of entries with that address, and counts that fall to
 * zero are erased.
 */
#include "dashboard/connection_slots.h"

namespace nh3::dashboard {

ConnectionSlots::ConnectionSlots(std::size_t max_total, std::size_t max_per_address)
    : max_total_(max_total), max_per_address_(max_per_address) {}

std::unordered_map<ConnectionSlots::Id, ConnectionSlots::Entry>::iterator ConnectionSlots::longest_waiting(
    const std::string* address) {
  // A linear pass: it runs only when the server is full, over at most max_total entries.
  auto best = entries_.end();
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (!it->second.waiting || (address && it->second.address != *address)) continue;
    // Ties on since go to the smaller id, which was admitted earlier, so the choice does not
    // depend on the map's iteration order.
    if (best == entries_.end() || it->second.since < best->second.since ||
        (it->second.since == best->second.since && it->first < best->first))
      best = it;
  }
  return best;
}

ConnectionSlots::Admission ConnectionSlots::admit(const std::string& address, Clock::time_point now,
                                                  std::function<void()> close) {
  std::lock_guard lock(mutex_);
  Admission admission;
  const std::size_t of_address = per_address_.count(address) ? per_address_[address] : 0;
  if (of_address >= max_per_address_ || entries_.size() >= max_total_) {
    // When the address is at its own bound, only its connections are candidates, and displacing
    // one frees a place in the total as well. Otherwise the server is full, and a waiting
    // connection of any address may go.
    const auto displaced = longest_waiting(of_address >= max_per_address_ ? &address : nullptr);
    // Every connection in the way is busy: the newcomer is refused and the table is left
    // unchanged.
    if (displaced == entries_.end()) return admission;
    admission.close_displaced = std::move(displaced->second.close);
    if (--per_address_[displaced->second.address] == 0) per_address_.erase(displaced->second.address);
    entries_.erase(displaced);
  }
  admission.admitted = true;
  // next_id_ starts at 1, so 0 is never issued and can mean "never admitted".
  admission.id = next_id_++;
  entries_.emplace(admission.id, Entry{address, true, now, std::move(close)});
  ++per_address_[address];
  return admission;
}

void ConnectionSlots::set_waiting(Id id, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (const auto it = entries_.find(id); it != entries_.end()) {
    it->second.waiting = true;
    it->second.since = now;
  }
}

void ConnectionSlots::set_busy(Id id) {
  std::lock_guard lock(mutex_);
  if (const auto it = entries_.find(id); it != entries_.end()) it->second.waiting = false;
}

void ConnectionSlots::remove(Id id) {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(id);
  if (it == entries_.end()) return;
  if (--per_address_[it->second.address] == 0) per_address_.erase(it->second.address);
  entries_.erase(it);
}

std::size_t ConnectionSlots::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace nh3::dashboard
