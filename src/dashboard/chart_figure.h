// Time charts as the page draws them (Plotly figures): the base settings every chart shares,
// lines over the measurement time, and notes. A figure is plain data; chart_element writes it as
// the props of a "chart" element.
//
// Lean on the wire: a chart of 3000 points is mostly numbers, so values go out in their
// shortest round-trip form, a missing value as null (a gap, since gaps are not connected), and
// the times of a line as "x_ms_steps": the first time in milliseconds since the epoch of the
// local wall clock, then each time as the step from the one before (null for a missing time,
// the next step counting from the last present one). The page turns the steps back into the
// times ("x", a date axis) before Plotly sees the figure (web/src/charts.ts).
#pragma once

#include <string>
#include <vector>

#include "tables/column.h"
#include "dashboard/settings.h"
#include "dashboard/element.h"

namespace nh3::dashboard {

struct ChartLine {
  std::string name;
  tables::TimeColumn x;    // kNoTime where missing
  tables::NumberColumn y;  // NaN where missing; as many values as x
};

// A text placed in fractions of the plotting area (0 at its left or bottom, 1 at its right or top).
struct ChartNote {
  std::string text;
  double x = 0;
  double y = 0;
};

struct ChartFigure {
  std::string title;
  int height = kPlotHeight;
  std::string x_title;
  std::string y_title;
  std::vector<ChartLine> lines;
  std::vector<ChartNote> notes;
};

// An empty chart with the base settings: title at the left in kText, kPanel backgrounds, the
// colour sequence, margins 55/20/48/40, unified hover along the time axis, a horizontal legend
// (no line has an entry), a constant view revision (so a zoom survives every refresh), grid
// lines "#1b2434", axis lines "#26344d", no zero lines.
ChartFigure base_fig(std::string title, int height = kPlotHeight);

// {"data":[...],"layout":{...},"config":{...}} with the tool bar shown without the logo and
// without the selection tools; the element fills its grid cell.
Element chart_element(const ChartFigure& figure);
// The same for several figures; lines over the same times (one device's charts) share the work
// of writing them.
std::vector<Element> chart_elements(const std::vector<ChartFigure>& figures);

// Shortest text that reads back as the same double (finite values only).
void append_shortest(std::string& out, double value);

}  // namespace nh3::dashboard
