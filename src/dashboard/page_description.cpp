/*
 * Builds the page description and the HTML that carries it. page_facts_now gathers the device
 * list, folder paths, broker text and ports from the context. page_layout turns those facts into
 * an Element tree: header, two sticky rows of control cards, the tab strip, an empty tab-content
 * area, three stores and the refresh interval. page_description_json wraps that layout with the
 * title, the nine theme colours, the reaction table and the remembered controls. page_html embeds
 * the JSON in an HTML shell with the bundled stylesheet and script links. Controls receive their
 * starting values as JSON props texts, and each id in the remembered list must name an element of
 * this layout.
 */
#include "dashboard/page_description.h"

#include <filesystem>

#include "dashboard/reaction_table.h"
#include "dashboard/reactions.h"
#include "dashboard/settings.h"
#include "dashboard/web_assets.h"
#include "ground/platform.h"
#include "journal/reader.h"

namespace nh3::dashboard {

using namespace nh3::ground;
using namespace nh3::journal;


namespace {

// Arguments are in Element's field order, tag, id, style, text, children, props, because the
// braced initialisation below depends on that order.
Element node(std::string tag, std::string id, Style style, std::string text = {}, std::vector<Element> children = {},
             std::string props = {}) {
  return Element{std::move(tag), std::move(id), std::move(style), std::move(text), std::move(children),
                 std::move(props)};
}

// A div with no id.
Element box(Style style, std::vector<Element> children) { return node("div", "", std::move(style), {}, std::move(children)); }

// The caption that opens every card of the two card rows.
Element small(std::string text) {
  return text_block(std::move(text), {{"fontSize", "12px"}, {"color", std::string(kMuted)}, {"marginBottom", "6px"}});
}

// The minimum width keeps a grid cell from shrinking the card below it.
Element card(std::string min_width, std::vector<Element> children) {
  return box(with(kCard, {{"minWidth", std::move(min_width)}}), std::move(children));
}

// Every button starts with n_clicks at 0 in its props.
Element button(std::string id, std::string label, Style style) {
  return node("button", std::move(id), std::move(style), std::move(label), {}, R"({"n_clicks":0})");
}

// For devices {"A","B"} this gives
// {"options":[{"label":"A","value":"A"},{"label":"B","value":"B"}],"value":["A"],"placeholder":...}.
// Only the first device is preselected, the first in sorted order. With no devices, "value" is []
// and the placeholder shows.
std::string options_props(const std::vector<std::string>& devices) {
  return json_of([&](JsonWriter& w) {
    w.StartObject();
    write_key(w, "options");
    w.StartArray();
    for (const auto& device : devices) {
      w.StartObject();
      write_key(w, "label");
      write_text(w, device);
      write_key(w, "value");
      write_text(w, device);
      w.EndObject();
    }
    w.EndArray();
    write_key(w, "value");
    w.StartArray();
    if (!devices.empty()) write_text(w, devices.front());
    w.EndArray();
    write_key(w, "placeholder");
    write_text(w, "Sélectionner une ou plusieurs cartes");
    w.EndObject();
  });
}

// Marks are written as [position, label] pairs in an array, not as an object. The tooltip is
// either {"placement":"bottom"} or null.
std::string slider_props(int min, int max, int step, const std::vector<std::pair<int, std::string>>& marks,
                         int value, bool tooltip_below) {
  return json_of([&](JsonWriter& w) {
    w.StartObject();
    write_key(w, "min");
    w.Int(min);
    write_key(w, "max");
    w.Int(max);
    write_key(w, "step");
    w.Int(step);
    write_key(w, "marks");
    w.StartArray();
    for (const auto& [at, label] : marks) {
      w.StartArray();
      w.Int(at);
      write_text(w, label);
      w.EndArray();
    }
    w.EndArray();
    write_key(w, "value");
    w.Int(value);
    write_key(w, "tooltip");
    if (tooltip_below) {
      w.StartObject();
      write_key(w, "placement");
      write_text(w, "bottom");
      w.EndObject();
    } else {
      w.Null();
    }
    w.EndObject();
  });
}

// The data folder is shown as the text in facts, inside a code element.
Element header_bar(const PageFacts& facts) {
  Element title = node("h2", "", {{"margin", "0"}, {"letterSpacing", ".3px"}, {"fontWeight", "800"}}, std::string(kAppTitle));
  Element path_line =
      box({{"marginTop", "6px"}},
          {node("span", "", {{"color", std::string(kMuted)}, {"marginRight", "8px"}}, "DATA_DIR:"),
           node("code", "",
                {{"background", "#0b1220"}, {"border", border_1px()}, {"borderRadius", "10px"},
                 {"padding", "3px 10px"}, {"color", std::string(kText)}},
                facts.data_dir)});
  return box({{"marginBottom", "12px"}}, {box({}, {std::move(title), std::move(path_line)})});
}

// The recording input starts with the default records folder, and the state line starts at idle.
// This row sticks at 8px with z-index 3, above the second row's 2, so it stays on top where the
// two overlap while scrolling.
Element first_row(const PageFacts& facts) {
  Element devices = card("260px", {small("Périphériques"),
                                   node("multiselect", "devs", {{"color", "#000"}}, {}, {}, options_props(facts.devices))});
  Element recording = card(
      "360px",
      {small("Recording (par device / par jour)"),
       box({{"display", "flex"}, {"flexWrap", "wrap"}, {"alignItems", "center"}, {"rowGap", "6px"}},
           {node("input", "rec-dir", {{"width", "320px"}, {"color", "#000"}, {"borderRadius", "10px"}}, {}, {},
                 json_of([&](JsonWriter& w) {
                   w.StartObject();
                   write_key(w, "type");
                   write_text(w, "text");
                   write_key(w, "value");
                   write_text(w, facts.records_dir);
                   w.EndObject();
                 })),
            button("btn-rec", "▶ / ⏹", with(kBtn, {{"marginLeft", "10px"}, {"whiteSpace", "nowrap"}}))}),
       node("div", "rec-state", {{"marginTop", "8px"}, {"color", std::string(kAccent)}, {"fontSize", "13px"}},
            "⏹️ idle")});
  // The three ports are joined with two spaces between entries.
  const std::string ports = "WS_PORT=" + std::to_string(facts.ws_port) + "  TCP_PORT=" + std::to_string(facts.tcp_port) +
                            "  DISC_PORT=" + std::to_string(facts.disc_port);
  Element network =
      card("280px", {small("Réseau (broker intégré)"),
                     node("div", "broker-state", {{"fontSize", "13px"}, {"color", std::string(kAccent)}}, facts.broker_text),
                     box({}, {text_block(ports, {{"marginTop", "8px"}, {"fontSize", "12px"}, {"color", std::string(kMuted)}})})});
  return box({{"display", "grid"},
              {"gridTemplateColumns", "1fr 1fr 1fr"},
              {"gap", "10px"},
              {"position", "sticky"},
              {"top", "8px"},
              {"zIndex", "3"},
              {"background", std::string(kBg)},
              {"alignItems", "start"}},
             {std::move(devices), std::move(recording), std::move(network)});
}

// This row sticks at 140px, below the first row. The download node starts with null data.
Element second_row() {
  Element view = card("260px", {small("Live & Vue"),
                                box({{"display", "flex"}, {"flexWrap", "wrap"}, {"gap", "8px"}},
                                    {button("btn-refresh", "Rafraîchir devices", kBtn2),
                                     button("btn-clear", "Vider la vue", kBtn2), button("btn-reset", "Reset vue", kBtn2)})});
  Element download = card("240px", {small("Téléchargement"), button("btn-dl", "Télécharger CSV (vue)", kBtn),
                                    node("download", "download", {}, {}, {}, R"({"data":null})")});
  // The live window runs from 5 to 240 minutes in steps of 5 and starts at 30.
  Element window = card("260px", {small("Fenêtre live (minutes)"),
                                  node("slider", "win_min", {}, {}, {},
                                       slider_props(5, 240, 5, {{5, "5"}, {30, "30"}, {60, "60"}, {120, "120"}, {240, "240"}},
                                                    30, false))});
  // Smoothing runs from 1 to 20 points and starts at 1, marked "off", with its tooltip below the
  // handle.
  Element smoothing = card("260px", {small("Lissage (points)"),
                                     node("slider", "smooth", {}, {}, {},
                                          slider_props(1, 20, 1, {{1, "off"}, {5, "5"}, {10, "10"}, {15, "15"}, {20, "20"}},
                                                       1, true))});
  return box({{"display", "grid"},
              {"gridTemplateColumns", "1fr 1fr 1fr 1fr"},
              {"gap", "10px"},
              {"marginTop", "10px"},
              {"position", "sticky"},
              {"top", "140px"},
              {"zIndex", "2"},
              {"background", std::string(kBg)},
              {"alignItems", "start"}},
             {std::move(view), std::move(download), std::move(window), std::move(smoothing)});
}

}  // namespace

// The device list is read from the data folder at this moment; devices that appear later are not
// in the description. std::filesystem::absolute resolves the "records" folder against the current
// directory when data_dir is relative.
PageFacts page_facts_now(const DashboardContext& context) {
  const ground::StationConfig& config = context.config;
  PageFacts facts;
  facts.devices = list_devices(config.data_dir);
  facts.records_dir = utf8_from_path(std::filesystem::absolute(config.data_dir.parent_path() / "records"));
  // The data folder is converted to UTF-8 as configured.
  facts.data_dir = utf8_from_path(config.data_dir);
  facts.broker_text = context.broker_text();
  facts.ws_port = config.ws_port;
  facts.tcp_port = config.tcp_port;
  facts.disc_port = config.disc_port;
  return facts;
}

// The tab strip holds only the overview tab, selected at start.
Element page_layout(const PageFacts& facts) {
  const std::string tabs_props = json_of([](JsonWriter& w) {
    w.StartObject();
    write_key(w, "tabs");
    w.StartArray();
    w.StartObject();
    write_key(w, "label");
    write_text(w, kOverviewLabel);
    write_key(w, "value");
    write_text(w, kOverviewTab);
    w.EndObject();
    w.EndArray();
    write_key(w, "value");
    write_text(w, kOverviewTab);
    w.EndObject();
  });
  // Starting stores: clear_after_ts is null, rec_on is false and rec_last_ts is an empty object.
  // The tick interval fires every kRefreshMs with n_intervals at 0.
  return box({{"background", std::string(kBg)},
              {"color", std::string(kText)},
              {"minHeight", "100vh"},
              {"padding", "16px"},
              {"fontFamily", std::string(kFontFamily)}},
             {header_bar(facts), first_row(facts), second_row(),
              node("tabs", "tabs", {{"background", std::string(kBg)}, {"color", std::string(kText)}}, {}, {}, tabs_props),
              node("div", "tab-content", {{"marginTop", "10px"}}),
              node("store", "clear_after_ts", {}, {}, {}, R"({"data":null})"),
              node("store", "rec_on", {}, {}, {}, R"({"data":false})"),
              node("store", "rec_last_ts", {}, {}, {}, R"({"data":{}})"),
              node("interval", "tick", {}, {}, {},
                   R"({"interval":)" + std::to_string(kRefreshMs) + R"(,"n_intervals":0})")});
}

std::string page_description_json(const PageFacts& facts) {
  return json_of([&](JsonWriter& w) {
    w.StartObject();
    write_key(w, "title");
    write_text(w, kAppTitle);
    write_key(w, "theme");
    w.StartObject();
    // Nine theme colours, each written under its upper-case name.
    for (const auto& [name, colour] : {std::pair{"BG", kBg}, {"PANEL", kPanel}, {"BORDER", kBorder}, {"TEXT", kText},
                                       {"MUTED", kMuted}, {"ACCENT", kAccent}, {"OKGREEN", kOkGreen}, {"WARN", kWarn},
                                       {"BAD", kBad}}) {
      write_key(w, name);
      write_text(w, colour);
    }
    w.EndObject();
    write_key(w, "layout");
    write_element(w, page_layout(facts));
    write_key(w, "reactions");
    write_reaction_table(w);
    write_key(w, "remembered");
    w.StartArray();
    // Five [id, "value"] pairs, each naming an element created in page_layout: the device
    // multiselect, recording folder input, two sliders and the tab strip.
    for (const char* id : {"devs", "rec-dir", "win_min", "smooth", "tabs"}) {
      w.StartArray();
      write_text(w, id);
      write_text(w, "value");
      w.EndArray();
    }
    w.EndArray();
    w.EndObject();
  });
}

// Only '&' and '<' are escaped in the title, which is all that text inside a title element needs.
std::string page_html(const std::string& description_json) {
  std::string title;
  for (char c : kAppTitle) {
    if (c == '&') title += "&amp;";
    else if (c == '<') title += "&lt;";
    else title += c;
  }
  std::string html = "<!DOCTYPE html>\n<html lang=\"fr\"><head><meta charset=\"utf-8\">"
                     "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                     "<title>" + title + "</title>";
  for (const auto& asset : web_assets())
    if (asset.path.ends_with(".css")) html += "<link rel=\"stylesheet\" href=\"" + std::string(asset.path) + "\">";
  // The description goes through json_for_script_element, so a "</script>" inside any text cannot
  // close the element early. It sits before the script tags, so it is already parsed when they
  // run.
  html += "</head><body><div id=\"root\"></div><script id=\"page-description\" type=\"application/json\">" +
          json_for_script_element(description_json) + "</script>";
  // The chart library is big and slow to start: the page script loads it only once the first
  // answers are drawn or a chart is to be drawn (web/src/charts.ts), named here.
  for (const auto& asset : web_assets())
    if (asset.path.ends_with(".js")) {
      // The chart library gets only a meta tag naming its path, not a script tag. Every other
      // script is loaded in web_assets order.
      if (asset.path.starts_with("/assets/chartlib."))
        html += "<meta name=\"nh3-chart-library\" content=\"" + std::string(asset.path) + "\">";
      else
        html += "<script src=\"" + std::string(asset.path) + "\"></script>";
    }
  html += "</body></html>\n";
  return html;
}

// Facts, description and HTML are built in one chain, taking the device list and broker text as
// they are at the moment of the call.
std::string build_page_html(const DashboardContext& context) {
  return page_html(page_description_json(page_facts_now(context)));
}

}  // namespace nh3::dashboard
