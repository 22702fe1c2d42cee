/*
 * Implements the reactions as functions of their decoded inputs. They build the tab list, refresh
 * the device list against the data directory, derive the clear threshold from the journal tables,
 * pass on the broker text, and dispatch tab content to the overview or device view. No state is
 * kept between calls.
 */
#include "dashboard/reactions.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "journal/reader.h"
#include "dashboard/views.h"

namespace nh3::dashboard {

using namespace nh3::tables;
using namespace nh3::journal;


TabsAnswer build_tabs(const std::vector<std::string>& selection, const std::optional<std::string>& tab_value) {
  TabsAnswer answer;
  answer.tabs.reserve(selection.size() + 1);
  answer.tabs.push_back({std::string(kOverviewLabel), std::string(kOverviewTab)});
  for (const auto& device : selection) answer.tabs.push_back({device, device});
  // The overview tab is always first. With selection {"a","b"}, tab "b" is kept, while "c" or null
  // becomes "overview". A device selected twice gets two tabs.
  const bool valid = tab_value && std::any_of(answer.tabs.begin(), answer.tabs.end(),
                                              [&](const Option& tab) { return tab.value == *tab_value; });
  answer.value = valid ? *tab_value : std::string(kOverviewTab);
  return answer;
}

std::optional<long long> on_clear(const DashboardContext& context, const std::vector<std::string>& selection) {
  const DeviceTable table = load_data_multi(context.config.data_dir, selection);
  if (table.rows() == 0) return std::nullopt;
  const NumberColumn* counters = table.number("ts_ms");
  if (!counters) return std::nullopt;
  // NaN rows are skipped, and the first other value seeds the maximum. Counters {5, NaN, 12.9}
  // give 12.9, which truncates to 12.
  double greatest = -std::numeric_limits<double>::infinity();
  bool any = false;
  for (double value : *counters) {
    if (std::isnan(value)) continue;
    greatest = any ? std::max(greatest, value) : value;
    any = true;
  }
  // Whole toward zero; a value with no whole form in 64 bits (infinite, 1e300) fails the
  // conversion and lifts the threshold like any other failure.
  if (!any || !std::isfinite(greatest)) return std::nullopt;
  const double whole = std::trunc(greatest);
  if (whole < -9.2e18 || whole > 9.2e18) return std::nullopt;
  return static_cast<long long>(whole);
}

std::optional<long long> on_reset() { return std::nullopt; }

DevicesAnswer refresh_devices(const DashboardContext& context, const std::vector<std::string>& selection) {
  const std::vector<std::string> devices = list_devices(context.config.data_dir);
  DevicesAnswer answer;
  answer.options.reserve(devices.size());
  for (const auto& device : devices) answer.options.push_back({device, device});
  // The set holds views into devices, which outlives it within this call.
  const std::unordered_set<std::string_view> listed(devices.begin(), devices.end());
  for (const auto& name : selection)
    if (listed.contains(name)) answer.selection.push_back(name);
  if (answer.selection.empty() && !devices.empty()) answer.selection.push_back(devices.front());
  return answer;
}

std::string refresh_broker_card(const DashboardContext& context) { return context.broker_text(); }

// Only null and 0 are replaced; a negative value passes through unchanged.
long long window_minutes(std::optional<long long> win_min) { return win_min && *win_min != 0 ? *win_min : 30; }
long long smoothing_points(std::optional<long long> smooth) { return smooth && *smooth != 0 ? *smooth : 1; }

Element render_tab(const DashboardContext& context, const std::optional<std::string>& tab_value, const std::vector<std::string>& selection,
                   std::optional<long long> smooth, std::optional<long long> clear_after_ts,
                   std::optional<long long> win_min) {
  const ViewSettings settings{window_minutes(win_min), smoothing_points(smooth), clear_after_ts};
  // The overview is matched before the empty-tab check, so "overview" never reaches device_view.
  if (tab_value && *tab_value == kOverviewTab) return overview_content(context, selection, settings);
  if (!tab_value || tab_value->empty()) return text_block("Aucun capteur sélectionné.", kCard);
  return device_view(context, *tab_value, settings);
}

}  // namespace nh3::dashboard
