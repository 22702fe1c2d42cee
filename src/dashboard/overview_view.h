// The overview: one card per selected device with the latest values of eight quantities as
// tiles, and a freshness dot telling how recently the station received telemetry. Built anew
// from the journals at every tick; nothing is kept between calls. The only shared value read is
// the age of the last record, through the context (its lock is the intake's).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tables/device_table.h"
#include "dashboard/context.h"
#include "dashboard/element.h"

namespace nh3::dashboard {

inline constexpr std::string_view kNoDeviceText = "Aucun device / aucune donnée";
inline constexpr std::string_view kNoDataText = "Aucune donnée";

// The freshness dot: emoji, label and colour.
struct FreshnessStatus {
  std::string emoji;
  std::string label;
  std::string colour;
  bool operator==(const FreshnessStatus&) const = default;
};

// For an age in whole seconds since the last record (no value: none since start):
// none -> 🔴 "offline"; <= 15 s -> 🟢 "live"; <= 30 s -> 🟠 "late {age}s"; else 🔴 "offline {age}s".
FreshnessStatus freshness_for_age(std::optional<long long> age_s);
// The status of every card of a refresh, from the age of the last record now.
FreshnessStatus global_status_for_card(const DashboardContext& context);

// One tile: title row (icon, label) over the value text.
Element metric_tile(std::string_view label, std::string value_text, std::string_view icon);

// The card of one device from its rows of the shaped table (the rows whose "deviceId" is the
// device, in table order): the latest row with a measurement time gives the eight values; a
// device without such a row gets the panel "Aucune donnée".
Element overview_card(std::string_view device, const tables::DeviceTable& rows, const FreshnessStatus& status);

}  // namespace nh3::dashboard
