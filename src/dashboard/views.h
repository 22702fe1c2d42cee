// The two views that render_tab dispatches to. Each takes the page values already settled by
// the dispatch and answers the whole content of "tab-content".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dashboard/context.h"
#include "dashboard/element.h"

namespace nh3::dashboard {

struct ViewSettings {
  long long window_min = 30;                // whole minutes, never 0
  long long smooth_points = 1;              // whole rows, never 0; 1 = no smoothing
  std::optional<long long> clear_after_ts;  // the page's clear threshold
};

// One card per selected device with its latest values (selection order).
Element overview_content(const DashboardContext& context, const std::vector<std::string>& selection, const ViewSettings& settings);

// The eight time charts of one device (the tab value, never empty here).
Element device_view(const DashboardContext& context, const std::string& device, const ViewSettings& settings);

}  // namespace nh3::dashboard
