/*
 * Builds the overview tab. overview_content loads the selected devices' journals and shapes them:
 * live window, smoothing, then per-device thinning. It splits the result per device and makes one
 * card per selected device, in selection order. Each card takes the latest row with a measurement
 * time and fills eight tiles from the two fixed tile specs through fmt_num. The freshness status
 * is computed once per call from the context and handed to every card, so all cards of one refresh
 * show the same dot. Nothing is kept between calls.
 */
#include "dashboard/overview_view.h"

#include <algorithm>
#include <array>

#include "tables/view_filters.h"
#include "journal/reader.h"
#include "dashboard/settings.h"
#include "dashboard/number_format.h"
#include "dashboard/views.h"

namespace nh3::dashboard {

using namespace tables;
using ground::LocalTime;

namespace {

// One tile's fixed description: the column read from the device's latest row, the unit and
// decimals handed to fmt_num (where "Hz" and "ppb" get grouped digits), and the icon and label of
// its title row.
struct TileSpec {
  std::string_view label;
  std::string_view column;
  std::string_view unit;
  int decimals;
  std::string_view icon;
};

// Left column top to bottom, then right column.
constexpr std::array<TileSpec, 4> kLeftTiles = {{
    {"NH₃ (corr. humidité)", "nh3_kal", "ppb", 1, "🧪"},
    {"Rcap corr. humidité", "r2_kal", "Ω", 2, "💧"},
    {"Rcap brut", "r2_raw", "Ω", 2, "⚡"},
    {"Température", "t_c", "°C", 1, "🌡️"},
}};
// Same row order as the left column, so the two columns pair up row for row: ppb against ppb, Ω
// against Ω, then oscillator frequency beside raw Rcap and humidity beside temperature.
constexpr std::array<TileSpec, 4> kRightTiles = {{
    {"NH₃ (corr. dérive)", "nh3_der", "ppb", 1, "📈"},
    {"Rcap corr. dérive", "r2_der", "Ω", 2, "🧭"},
    {"Fréquence oscillateur", "freq_hz", "Hz", 2, "〰️"},
    {"Humidité relative", "rh_pct", "%RH", 1, "💦"},
}};

// A style-only container. Tag and id are left at their default values, so nothing on the page can
// refer to it.
Element block(Style style, std::vector<Element> children, std::string text = {}) {
  Element e;
  e.style = std::move(style);
  e.children = std::move(children);
  e.text = std::move(text);
  return e;
}

// The value of one cell as a number: a missing column, or a text that is no number, gives none.
std::optional<double> number_at(const DeviceTable& table, std::string_view column, std::size_t row) {
  // A numeric column is indexed directly. Any other column is first converted in full with
  // as_numbers, over all rows, just to read one cell. `row` must be below table.rows(); callers
  // pass the last timed row.
  if (const NumberColumn* numbers = table.number(column)) return (*numbers)[row];
  const NamedColumn* other = table.find(column);
  if (!other) return std::nullopt;
  return as_numbers(*other, table.rows())[row];
}

// Each of the four tiles is valued from row `last`. A missing column or a non-numeric cell shows
// "—" instead of failing.
Element tile_column(const std::array<TileSpec, 4>& tiles, const DeviceTable& rows, std::size_t last) {
  std::vector<Element> column;
  for (const TileSpec& tile : tiles)
    column.push_back(metric_tile(tile.label, fmt_num(number_at(rows, tile.column, last), tile.unit, tile.decimals),
                                 tile.icon));
  return block({{"display", "grid"}, {"gap", "10px"}}, std::move(column));
}

// The name is the deviceId of the device's first row, or empty when the table has no "deviceId"
// text column.
struct DeviceRows {
  std::string name;
  DeviceTable rows;
};

// The rows of each device of the shaped table. A table still made of one part per device (what
// thinning gives for several devices) is read part by part, without gathering the whole table.
std::vector<DeviceRows> rows_by_device(const DeviceTable& table) {
  // Without a "deviceId" text column, every name comes out empty.
  std::vector<DeviceRows> out;
  const auto name_of = [](const DeviceTable& t, std::size_t row) {
    const TextColumn* ids = t.text("deviceId");
    return ids ? std::string((*ids)[row]) : std::string();
  };
  // An empty part passes this check because the loop never runs; such a part is then skipped when
  // parts are copied out.
  const auto one_device = [](const DeviceTable& part) {
    const TextColumn* ids = part.text("deviceId");
    if (!ids) return false;
    for (std::size_t i = 1; i < ids->size(); ++i)
      if ((*ids)[i] != (*ids)[0]) return false;
    return true;
  };
  // This shortcut is taken only when every part has a "deviceId" text column holding a single id.
  // One mixed or id-less part sends the whole table to the grouping below. If two parts carry the
  // same device, both are kept; overview_content then uses only the first.
  if (const std::vector<DeviceTable>* parts = table.pending_parts();
      parts && table.pending_kind() == PendingKind::stack && std::all_of(parts->begin(), parts->end(), one_device)) {
    for (const DeviceTable& part : *parts)
      if (!part.empty()) out.push_back({name_of(part, 0), part});
    return out;
  }
  // device_groups gives `order`, a permutation of row positions, and `starts`, the group
  // boundaries. Group g is order[starts[g] .. starts[g+1]). For example, starts {0, 3, 5} gives
  // two groups of 3 and 2 rows.
  const DeviceGroups groups = device_groups(table);
  for (std::size_t g = 0; g + 1 < groups.starts.size(); ++g) {
    const std::span<const std::uint32_t> positions(groups.order.data() + groups.starts[g],
                                                   groups.starts[g + 1] - groups.starts[g]);
    if (positions.empty()) continue;
    // When groups.identity is set and there is a single group (starts has two entries), the table
    // is copied whole instead of gathered row by row with take.
    out.push_back({name_of(table, positions.front()), groups.identity && groups.starts.size() == 2 ? table : table.take(positions)});
  }
  return out;
}

}  // namespace

// The bounds are inclusive: an age equal to kStaleS is still live, and one equal to kOfflineS is
// still late. The late and offline labels carry the age in seconds.
FreshnessStatus freshness_for_age(std::optional<long long> age_s) {
  if (!age_s) return {"🔴", "offline", std::string(kBad)};
  if (*age_s <= kStaleS) return {"🟢", "live", std::string(kOkGreen)};
  if (*age_s <= kOfflineS) return {"🟠", "late " + std::to_string(*age_s) + "s", std::string(kWarn)};
  return {"🔴", "offline " + std::to_string(*age_s) + "s", std::string(kBad)};
}

// A context with no age_of_last_nh3 callback is treated as having no record since start, which
// gives the bare "offline".
FreshnessStatus global_status_for_card(const DashboardContext& context) {
  return freshness_for_age(context.age_of_last_nh3 ? context.age_of_last_nh3() : std::nullopt);
}

Element metric_tile(std::string_view label, std::string value_text, std::string_view icon) {
  Element title = block({{"display", "flex"}, {"gap", "8px"}, {"alignItems", "center"}},
                        {text_block(std::string(icon), {{"fontSize", "18px"}, {"opacity", "0.9"}}),
                         text_block(std::string(label),
                                    {{"fontSize", "12px"}, {"color", std::string(kMuted)}, {"fontWeight", "600"}})});
  Element value = text_block(std::move(value_text),
                             {{"fontSize", "22px"}, {"fontWeight", "800"}, {"marginTop", "6px"}, {"lineHeight", "1.1"}});
  return block({{"background", "linear-gradient(180deg, rgba(255,255,255,0.04), rgba(255,255,255,0.02))"},
                {"border", border_1px()},
                {"borderRadius", "16px"},
                {"padding", "12px 12px"},
                {"boxShadow", "0 8px 18px rgba(0,0,0,.18)"},
                {"minHeight", "92px"},
                {"position", "relative"},
                {"overflow", "hidden"}},
               {std::move(title), std::move(value)});
}

// Scans from the last row backwards for the first non-missing t_meas. A table with no "t_meas"
// time column is treated like one with no measurement at all. Values then come from that single
// row, so a tile whose cell is missing there shows "—" even if earlier rows have a value.
Element overview_card(std::string_view device, const DeviceTable& rows, const FreshnessStatus& status) {
  const TimeColumn* t_meas = rows.time("t_meas");
  std::optional<std::size_t> last;
  if (t_meas)
    for (std::size_t i = rows.rows(); i-- > 0;)
      if (!is_missing((*t_meas)[i])) {
        last = i;
        break;
      }
  if (!last) return text_block(std::string(kNoDataText), kCard);

  // The status colour serves both as the dot's fill and as its glow.
  Element badge = text_block(status.emoji, {{"width", "14px"},
                                            {"height", "14px"},
                                            {"borderRadius", "999px"},
                                            {"background", status.colour},
                                            {"boxShadow", "0 0 18px " + status.colour},
                                            {"marginRight", "10px"}});
  Element name = text_block(std::string(device), {{"fontWeight", "800"}, {"fontSize", "15px"}});
  Element header =
      block({{"display", "flex"}, {"justifyContent", "space-between"}, {"alignItems", "center"}, {"marginBottom", "10px"}},
            {block({{"display", "flex"}, {"alignItems", "center"}}, {std::move(badge), std::move(name)}),
             text_block(status.label, {{"color", std::string(kMuted)}, {"fontSize", "12px"}})});
  Element tiles = block({{"display", "grid"}, {"gridTemplateColumns", "1fr 1fr"}, {"gap", "12px"}},
                        {tile_column(kLeftTiles, rows, *last), tile_column(kRightTiles, rows, *last)});
  return block(with(kCard, {{"padding", "14px"}, {"borderRadius", "18px"}}), {std::move(header), std::move(tiles)});
}

// The steps run in this order on purpose. The window filter runs first, so smoothing sees only
// rows inside the live window and after the clear time. Thinning runs last, over the smoothed
// values.
Element overview_content(const DashboardContext& context, const std::vector<std::string>& selection,
                         const ViewSettings& settings) {
  DeviceTable table = journal::load_data_multi(context.config.data_dir, selection);
  table = live_window_filter(table, static_cast<double>(settings.window_min), settings.clear_after_ts_ms());
  table = smooth_points(table, settings.smooth_points, charted_columns());
  table = decimate_per_device(table, tables::kMaxTracePoints);
  // An empty shaped table gives one panel for the whole tab, not one per device.
  if (table.empty()) return text_block(std::string(kNoDeviceText), kCard);

  const FreshnessStatus status = global_status_for_card(context);
  const std::vector<DeviceRows> devices = rows_by_device(table);
  std::vector<Element> cards;
  // Cards follow the order of `selection`. A selected device with no rows left after shaping gets
  // no card at all, unlike a device with rows but no measurement time, which gets the no-data
  // panel. A name repeated in `selection` gives a repeated card.
  for (const std::string& name : selection)
    for (const DeviceRows& device : devices)
      if (device.name == name) {
        cards.push_back(overview_card(name, device.rows, status));
        break;
      }
  // auto-fit with a 740px minimum puts as many cards side by side as fit the width.
  return block({{"display", "grid"}, {"gridTemplateColumns", "repeat(auto-fit, minmax(740px, 1fr))"}, {"gap", "12px"}},
               std::move(cards));
}

}  // namespace nh3::dashboard
