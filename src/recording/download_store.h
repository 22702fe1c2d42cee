// Views prepared at a click of "Télécharger CSV (vue)" wait here for the browser to fetch their
// file (GET /download/{token}, dashboard/page_handler.h). Each is handed out once; at most
// kWaitingViews wait (a new one pushes out the oldest), none longer than kViewWait. A waiting
// view holds the cut table, which shares the journal cache's storage, never the file's text.
// Guarded by the store's own lock, held only to add or take one entry, never with another lock.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "recording/view_file.h"

namespace nh3::recording {

inline constexpr std::size_t kWaitingViews = 16;
inline constexpr std::chrono::seconds kViewWait{120};

// Keeps the view and gives its token: 32 hexadecimal digits, not guessable.
std::string keep_view(PreparedView view);

// The view of that token, taken out of the store; no value when there is none (never kept,
// already taken, pushed out or expired).
std::optional<PreparedView> take_view(std::string_view token);

}  // namespace nh3::recording
