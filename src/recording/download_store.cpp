/*
 * Keeps prepared views in a bounded, expiring queue, each under a random token, until the download
 * request takes it. keep_view and take_view each drop expired entries from the front under
 * store_lock, so both ends of the queue age out entries.
 */
#include "recording/download_store.h"

#include <deque>
#include <algorithm>
#include <mutex>
#include <random>

namespace nh3::recording {

using namespace nh3::ground;
using namespace nh3::journal;
using namespace nh3::tables;

namespace {

// One waiting view, with the time it was kept, which decides when it expires.
struct Waiting {
  std::string token;
  std::chrono::steady_clock::time_point since;
  PreparedView view;
};

std::mutex store_lock;
std::deque<Waiting> waiting;  // oldest first; guarded by store_lock

// Four draws of the random device, each written as eight hexadecimal digits, lowest nibble first,
// give the 32 digits.
std::string new_token() {
  static thread_local std::random_device device;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 4; ++i) {
    auto bits = device();
    for (int k = 0; k < 8; ++k, bits >>= 4) token += kHex[bits & 15];
  }
  return token;
}

// Stops at the first entry still within kViewWait and relies on the front being the oldest.
void drop_expired(std::chrono::steady_clock::time_point now) {
  while (!waiting.empty() && now - waiting.front().since > kViewWait) waiting.pop_front();
}

}  // namespace

std::string keep_view(PreparedView view) {
  std::string token = new_token();
  const auto now = std::chrono::steady_clock::now();
  // Views pushed out by the size limit are moved here, so their storage is released after the lock
  // is let go.
  std::deque<Waiting> dropped;  // released after the lock
  {
    std::lock_guard lock(store_lock);
    drop_expired(now);
    // Taking entries out while the queue is at the limit leaves room for exactly one, so at most
    // kWaitingViews wait after the push.
    while (waiting.size() >= kWaitingViews) {
      dropped.push_back(std::move(waiting.front()));
      waiting.pop_front();
    }
    waiting.push_back({token, now, std::move(view)});
  }
  return token;
}

std::optional<PreparedView> take_view(std::string_view token) {
  std::lock_guard lock(store_lock);
  drop_expired(std::chrono::steady_clock::now());
  const auto found =
      std::find_if(waiting.begin(), waiting.end(), [&](const Waiting& w) { return w.token == token; });
  if (found == waiting.end()) return std::nullopt;
  // The view is moved out before erase, so each token yields its view once.
  PreparedView view = std::move(found->view);
  waiting.erase(found);
  return view;
}

}  // namespace nh3::recording
