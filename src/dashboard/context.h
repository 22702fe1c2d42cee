// What the dashboard works with, handed to it by app at start: the station's settings, the
// broker text (a function, so the dashboard does not depend on the listeners) and the page,
// built once before the server starts. Read-only once the server runs: every worker thread reads
// it without a lock.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "ground/station_config.h"

namespace nh3::dashboard {

struct DashboardContext {
  ground::StationConfig config;               // data folder and ports
  std::function<std::string()> broker_text;   // "Broker: WS=..." as the card shows it
  // Whole seconds since the last telemetry record, none before the first (the freshness dot).
  std::function<std::optional<long long>()> age_of_last_nh3;
  std::string page_html;                      // the page served at "/" (page_description.h)
};

}  // namespace nh3::dashboard
