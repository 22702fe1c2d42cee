/*
 * Builds the device view from scratch on each call. It loads the device's journal, keeps the live
 * window, smooths the charted columns, keeps only the time and charted columns, and thins them to
 * the point cap. Each entry of kDeviceCharts then becomes one figure. chart_elements writes all
 * the figures together, so the eight lines over the same times share that work.
 */
#include "dashboard/device_view.h"

#include <cmath>

#include "journal/reader.h"
#include "tables/view_filters.h"
#include "dashboard/overview_view.h"
#include "dashboard/views.h"

namespace nh3::dashboard {

using namespace tables;
using ground::LocalTime;

const std::vector<std::string>& charted_columns() {
  // Built once, on first use, from kDeviceCharts; later calls return the same list.
  static const std::vector<std::string> columns = [] {
    std::vector<std::string> names;
    for (const ChartSpec& chart : kDeviceCharts) names.emplace_back(chart.column);
    return names;
  }();
  return columns;
}

ChartFigure one_device_fig(const DeviceTable& rows, std::string_view column, std::string_view title,
                           std::string_view y_title) {
  ChartFigure figure = base_fig(std::string(title));
  const NumberColumn* values = rows.number(column);
  const TimeColumn* times = rows.time("t_meas");
  bool any = false;
  // A column made only of NaN would draw nothing, so it gets the note, just like a missing column.
  if (values && times)
    for (double v : *values)
      if (!std::isnan(v)) {
        any = true;
        break;
      }
  if (any) figure.lines.push_back({std::string(title), *times, *values});
  else figure.notes.push_back({std::string(kNoDataText), 0.02, 0.85});
  figure.x_title = std::string(kTimeAxisTitle);
  figure.y_title = std::string(y_title);
  return figure;
}

DeviceTable thin_device_rows(const DeviceTable& rows) {
  if (rows.rows() <= tables::kMaxTracePoints) return rows;
  const std::vector<std::size_t> kept = thinning_positions(rows.rows(), tables::kMaxTracePoints);
  // take is given 32-bit positions, so the kept indices are copied into that type.
  const std::vector<std::uint32_t> positions(kept.begin(), kept.end());
  return rows.take(positions);
}

Element device_view(const DashboardContext& context, const std::string& device, const ViewSettings& settings) {
  DeviceTable rows = journal::load_data_for(context.config.data_dir, device);
  rows = live_window_filter(rows, static_cast<double>(settings.window_min), settings.clear_after_ts_ms());
  // Smoothing runs before thinning, so the points that are kept come from values smoothed over
  // every row of the window.
  rows = smooth_points(rows, settings.smooth_points, charted_columns());
  // Only the charted columns are thinned: the others are not drawn.
  DeviceTable charted(rows.rows());
  if (const NamedColumn* c = rows.find("t_meas")) charted.set(*c);
  for (const std::string& name : charted_columns())
    if (const NamedColumn* c = rows.find(name)) charted.set(*c);
  rows = thin_device_rows(charted);
  Element grid;
  grid.style = {{"display", "grid"}, {"gridTemplateColumns", "repeat(auto-fit, minmax(540px, 1fr))"}, {"gap", "12px"}};
  std::vector<ChartFigure> figures;
  for (const ChartSpec& chart : kDeviceCharts) figures.push_back(one_device_fig(rows, chart.column, chart.title, chart.y_title));
  grid.children = chart_elements(figures);
  return grid;
}

}  // namespace nh3::dashboard
