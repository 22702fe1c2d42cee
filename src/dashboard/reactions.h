// The dashboard's reactions: plain functions of the page values they receive, keeping nothing
// between calls (what a page must remember travels in its page-held values). They are bound to
// the page's component ids in reaction_table.h, which also decodes and encodes the values.
// They run on the HTTP server's worker threads, several at once; they take no lock of their
// own (the journal reader and the broker text take theirs) and only read the context.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dashboard/context.h"
#include "dashboard/element.h"

namespace nh3::dashboard {

struct Option {
  std::string label;
  std::string value;
  bool operator==(const Option&) const = default;
};

struct TabsAnswer {
  std::vector<Option> tabs;
  std::string value;
};

struct DevicesAnswer {
  std::vector<Option> options;
  std::vector<std::string> selection;
};

inline constexpr std::string_view kOverviewTab = "overview";
inline constexpr std::string_view kOverviewLabel = "Vue d'ensemble";

// The overview tab, then one tab per selected device; the tab value stays when still valid,
// else becomes "overview".
TabsAnswer build_tabs(const std::vector<std::string>& selection, const std::optional<std::string>& tab_value);

// The greatest device counter "ts_ms" over every row of the selected devices' tables, made
// whole toward zero; no value when there is none (which lifts the threshold).
std::optional<long long> on_clear(const DashboardContext& context, const std::vector<std::string>& selection);

// Always no value: lifts the clear threshold.
std::optional<long long> on_reset();

// The device list as options; the selection reduced to the devices still listed, or the first
// device (nothing when there is none) when no selected device is left.
DevicesAnswer refresh_devices(const DashboardContext& context, const std::vector<std::string>& selection);

// The broker text, for "broker-state".
std::string refresh_broker_card(const DashboardContext& context);

// The content of "tab-content" for the selected tab: the overview, the placeholder card
// "Aucun capteur sélectionné." for a missing or empty tab, or the device view of the tab's device.
Element render_tab(const DashboardContext& context, const std::optional<std::string>& tab_value, const std::vector<std::string>& selection,
                   std::optional<long long> smooth, std::optional<long long> clear_after_ts,
                   std::optional<long long> win_min);

// The slider values as the views take them: no value or 0 gives 30 minutes / 1 point.
long long window_minutes(std::optional<long long> win_min);
long long smoothing_points(std::optional<long long> smooth);

}  // namespace nh3::dashboard
