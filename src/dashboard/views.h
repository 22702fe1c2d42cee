// The two views that render_tab dispatches to. Each takes the page values already settled by
// the dispatch and answers the whole content of "tab-content". Both read the journals through
// the journal reader and shape them with the view filters: window, smoothing, thinning.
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

  std::optional<double> clear_after_ts_ms() const {
    return clear_after_ts ? std::optional<double>(static_cast<double>(*clear_after_ts)) : std::nullopt;
  }
};

// The eight charted columns in the order the views smooth them: nh3_kal, nh3_der, r2_raw,
// r2_kal, r2_der, freq_hz, t_c, rh_pct.
const std::vector<std::string>& charted_columns();

// One card per selected device with its latest values (selection order), or the panel
// "Aucun device / aucune donnée" when no row is left (overview_view.cpp).
Element overview_content(const DashboardContext& context, const std::vector<std::string>& selection,
                         const ViewSettings& settings);

// The eight time charts of one device (the tab value, never empty here) in a grid
// (device_view.cpp).
Element device_view(const DashboardContext& context, const std::string& device, const ViewSettings& settings);

}  // namespace nh3::dashboard
