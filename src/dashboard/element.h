// The tree of elements that the page draws: the page layout and whatever a reaction puts into a
// content area ("tab-content", "broker-state", ...). The browser turns each element into a DOM
// node (web/src/render.ts); it never interprets text as markup.
//
// tag is one of the HTML tags the page draws ("div" "span" "p" "h2" "h3" "h4" "b" "strong"
// "small" "code"; the browser draws any other tag as a "div") or one of the page's component kinds:
//   "multiselect" "input" "button" "slider" "tabs" "download" "store" "interval" "chart".
// A component's settings travel in props, a JSON object text. A chart's props are the figure:
//   {"data": [...traces], "layout": {...}, "config": {...}}
// which the browser hands to Plotly; a chart that stays in place across answers is updated in
// place (Plotly.react), so a layout with "uirevision" keeps the user's zoom.
#pragma once

#include <string>
#include <vector>

#include "dashboard/json_text.h"
#include "dashboard/theme.h"

namespace nh3::dashboard {

struct Element {
  std::string tag = "div";
  std::string id;                  // "" = none
  Style style;
  std::string text;                // text content, shown before the children
  std::vector<Element> children;
  std::string props;               // JSON object text, "" = none
};

// A block holding only a text.
Element text_block(std::string text, Style style = {});

// {"tag":...,"id":...,"style":{...},"text":...,"children":[...],"props":{...}}, empty parts left out.
void write_element(JsonWriter& w, const Element& element);
std::string to_json(const Element& element);

// A chart element from its figure parts (each a JSON text written by the caller).
Element chart_element(std::string data_json, std::string layout_json, std::string config_json, Style style = {});

}  // namespace nh3::dashboard
