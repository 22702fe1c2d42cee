/*
 * Serializes the element tree to JSON. It also builds two kinds of element: a text block, and a
 * chart whose props join the three figure parts into one object.
 */
#include "dashboard/element.h"

namespace nh3::dashboard {


Element text_block(std::string text, Style style) {
  Element e;
  e.text = std::move(text);
  e.style = std::move(style);
  return e;
}

// Children are written depth-first by recursion, so the JSON nests exactly like the tree.
void write_element(JsonWriter& w, const Element& element) {
  w.StartObject();
  write_key(w, "tag");
  write_text(w, element.tag);
  if (!element.id.empty()) {
    write_key(w, "id");
    write_text(w, element.id);
  }
  if (!element.style.empty()) {
    write_key(w, "style");
    w.StartObject();
    for (const auto& [property, value] : element.style) {
      write_key(w, property);
      write_text(w, value);
    }
    w.EndObject();
  }
  if (!element.text.empty()) {
    write_key(w, "text");
    write_text(w, element.text);
  }
  if (!element.children.empty()) {
    write_key(w, "children");
    w.StartArray();
    for (const auto& child : element.children) write_element(w, child);
    w.EndArray();
  }
  if (!element.props.empty()) {
    write_key(w, "props");
    // props already holds JSON object text, so it goes in as raw JSON rather than as a quoted
    // string.
    write_raw(w, element.props, rapidjson::kObjectType);
  }
  w.EndObject();
}

std::string to_json(const Element& element) {
  return json_of([&](JsonWriter& w) { write_element(w, element); });
}

Element chart_element(std::string data_json, std::string layout_json, std::string config_json, Style style) {
  Element e;
  e.tag = "chart";
  e.style = std::move(style);
  // Each part must already be valid JSON text: the parts are joined as they stand.
  e.props = "{\"data\":" + data_json + ",\"layout\":" + layout_json + ",\"config\":" + config_json + "}";
  return e;
}

}  // namespace nh3::dashboard
