/*
 * Turns ChartFigure values into dashboard chart elements: for each figure, a data array of
 * scattergl traces assembled as text, a layout object written through JsonWriter, and a fixed
 * config. Times go out as a first absolute millisecond value followed by differences, under
 * "x_ms_steps". Within one chart_elements call, a time column that several lines share by storage
 * is encoded only once. Numbers use their shortest round-trip text, and non-finite values and
 * missing times become null.
 */
#include "dashboard/chart_figure.h"

#include <charconv>
#include <cmath>

#include "dashboard/json_text.h"

namespace nh3::dashboard {

using namespace tables;
using ground::LocalTime;

namespace {

constexpr std::string_view kGridColour = "#1b2434";
constexpr std::string_view kAxisLineColour = "#26344d";

// Raw shortest text keeps 0.01 as "0.01" in the layout.
void write_number(JsonWriter& w, double value) {
  std::string text;
  append_shortest(text, value);
  write_raw(w, text, rapidjson::kNumberType);
}

// A size of 0 leaves the "size" key out, so only the colour is set.
void write_font(JsonWriter& w, std::string_view colour, int size = 0) {
  write_key(w, "font");
  w.StartObject();
  if (size) {
    write_key(w, "size");
    w.Int(size);
  }
  write_key(w, "color");
  write_text(w, colour);
  w.EndObject();
}

void write_axis(JsonWriter& w, std::string_view key, std::string_view title, bool time_axis) {
  write_key(w, key);
  w.StartObject();
  if (time_axis) {
    write_key(w, "type");
    write_text(w, "date");
  }
  write_key(w, "title");
  w.StartObject();
  write_key(w, "text");
  write_text(w, title);
  w.EndObject();
  write_key(w, "showgrid");
  w.Bool(true);
  write_key(w, "gridcolor");
  write_text(w, kGridColour);
  write_key(w, "showline");
  w.Bool(true);
  write_key(w, "linecolor");
  write_text(w, kAxisLineColour);
  write_key(w, "zeroline");
  w.Bool(false);
  write_key(w, "tickfont");
  w.StartObject();
  write_key(w, "color");
  write_text(w, kText);
  w.EndObject();
  w.EndObject();
}

// [first ms, step, step, ...] with null for a missing time.
std::string time_steps_json(const TimeColumn& times) {
  std::string out;
  // Only a capacity guess; the string grows past it as needed.
  out.reserve(times.size() * 6 + 16);
  out += '[';
  bool have_previous = false;
  LocalTime previous{};
  for (std::size_t i = 0; i < times.size(); ++i) {
    if (i) out += ',';
    const LocalTime t = times[i];
    if (is_missing(t)) {
      out += "null";
      continue;
    }
    // The first present time is absolute and each later one is the difference from the previous
    // present time; missing times do not reset it. Times of 1000 ms, missing and 1250 ms give
    // [1000,null,250], and a 1500 µs difference gives 1.5.
    const auto micros = have_previous ? (t - previous).count() : t.time_since_epoch().count();
    // Whole milliseconds (the journal's precision) are written as integers.
    if (micros % 1000 == 0) {
      char buffer[24];
      out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, micros / 1000).ptr);
    } else {
      append_shortest(out, static_cast<double>(micros) / 1000.0);
    }
    previous = t;
    have_previous = true;
  }
  out += ']';
  return out;
}

std::string values_json(const NumberColumn& values) {
  std::string out;
  out.reserve(values.size() * 10 + 2);
  out += '[';
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) out += ',';
    const double v = values[i];
    if (std::isfinite(v)) append_shortest(out, v);
    else out += "null";  // JSON has no NaN nor infinity: a gap in the line
  }
  out += ']';
  return out;
}

// The times of lines already written in one batch, by the identity of their storage (alive as long
// as the figures of the batch hold their columns).
struct TimesWritten {
  // Identity is the storage pointer and the size, not the contents: equal columns in separate
  // storage are encoded twice.
  const LocalTime* data;
  std::size_t size;
  std::string json;
};

const std::string& time_steps_once(const TimeColumn& times, std::vector<TimesWritten>& written) {
  for (const TimesWritten& w : written)
    if (w.data == times.data() && w.size == times.size()) return w.json;
  // The returned reference holds only until the next push_back; data_json appends it to its output
  // at once.
  written.push_back({times.data(), times.size(), time_steps_json(times)});
  return written.back().json;
}

// Written by hand rather than through the JSON writer: the arrays are most of an answer's bytes,
// and the writer would copy them once more, byte by byte.
std::string data_json(const ChartFigure& figure, std::vector<TimesWritten>& written) {
  std::string out = "[";
  for (const ChartLine& line : figure.lines) {
    // out starts as "[", so a size above 1 means a line is already written and needs a comma
    // before the next.
    if (out.size() > 1) out += ',';
    out += R"({"type":"scattergl","mode":"lines","name":)";
    out += json_string(line.name);
    out += R"(,"showlegend":false,"line":{"width":2.2},"x_ms_steps":)";
    out += time_steps_once(line.x, written);
    out += R"(,"y":)";
    out += values_json(line.y);
    out += '}';
  }
  out += ']';
  return out;
}

std::string layout_json(const ChartFigure& figure) {
  // Keys come out in the order written here, all of them constants except the title, height, axis
  // titles and notes.
  return json_of([&](JsonWriter& w) {
    w.StartObject();
    write_key(w, "title");
    w.StartObject();
    write_key(w, "text");
    write_text(w, figure.title);
    write_key(w, "x");
    w.Int(0);
    write_key(w, "xanchor");
    write_text(w, "left");
    write_font(w, kText, 15);
    w.EndObject();
    write_key(w, "paper_bgcolor");
    write_text(w, kPanel);
    write_key(w, "plot_bgcolor");
    write_text(w, kPanel);
    write_key(w, "colorway");
    w.StartArray();
    for (std::string_view colour : kColorway) write_text(w, colour);
    w.EndArray();
    write_font(w, kText);
    write_key(w, "margin");
    w.StartObject();
    for (const auto& [side, pixels] : {std::pair{"l", 55}, {"r", 20}, {"t", 48}, {"b", 40}}) {
      write_key(w, side);
      w.Int(pixels);
    }
    w.EndObject();
    write_key(w, "hovermode");
    write_text(w, "x unified");
    write_key(w, "legend");
    w.StartObject();
    write_key(w, "orientation");
    write_text(w, "h");
    write_key(w, "x");
    write_number(w, 0.01);
    write_key(w, "y");
    write_number(w, 1.02);
    write_key(w, "bgcolor");
    write_text(w, "rgba(0,0,0,0)");
    write_font(w, kText);
    w.EndObject();
    write_key(w, "uirevision");
    // In Plotly, a constant uirevision keeps the user's zoom and pan when the figure is redrawn.
    w.Bool(true);
    write_key(w, "height");
    w.Int(figure.height);
    write_axis(w, "xaxis", figure.x_title, true);
    write_axis(w, "yaxis", figure.y_title, false);
    // The annotations key is left out entirely when the figure has no notes.
    if (!figure.notes.empty()) {
      write_key(w, "annotations");
      w.StartArray();
      for (const ChartNote& note : figure.notes) {
        w.StartObject();
        write_key(w, "text");
        write_text(w, note.text);
        write_key(w, "x");
        write_number(w, note.x);
        write_key(w, "y");
        write_number(w, note.y);
        // Paper references place each note by fractions of the plotting area, not by data values.
        write_key(w, "xref");
        write_text(w, "paper");
        write_key(w, "yref");
        write_text(w, "paper");
        write_key(w, "showarrow");
        w.Bool(false);
        write_font(w, kMuted, 13);
        w.EndObject();
      }
      w.EndArray();
    }
    w.EndObject();
  });
}

const std::string& config_json() {
  // Built once and shared by every element.
  static const std::string config = R"({"displaylogo":false,"modeBarButtonsToRemove":["select2d","lasso2d"]})";
  return config;
}

}  // namespace

void append_shortest(std::string& out, double value) {
  char buffer[32];
  // to_chars with no format gives the shortest text that reads back as the same double and may
  // choose exponent form, such as "1e-07".
  out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

ChartFigure base_fig(std::string title, int height) {
  // Every field other than the title and the height keeps its default.
  ChartFigure figure;
  figure.title = std::move(title);
  figure.height = height;
  return figure;
}

// A batch of one, so no time column is shared.
Element chart_element(const ChartFigure& figure) { return chart_elements({figure}).front(); }

std::vector<Element> chart_elements(const std::vector<ChartFigure>& figures) {
  // Lives for the whole batch, so a time column is reused across figures too; each call starts
  // empty.
  std::vector<TimesWritten> written;
  std::vector<Element> elements;
  elements.reserve(figures.size());
  for (const ChartFigure& figure : figures)
    elements.push_back(chart_element(data_json(figure, written), layout_json(figure), config_json()));
  return elements;
}

}  // namespace nh3::dashboard
