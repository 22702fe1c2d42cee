// The page description: built once at start, before the browser is opened and any listener
// starts, and served unchanged to every page load. It holds the page layout (every element in
// its order with its id, text and style, and the controls with their initial values), the
// theme colours, the reaction table and the five remembered controls.
#pragma once

#include <string>
#include <vector>

#include "dashboard/context.h"
#include "dashboard/element.h"

namespace nh3::dashboard {

// What the description takes from the moment it is built.
struct PageFacts {
  std::vector<std::string> devices;  // device list, sorted
  std::string records_dir;           // default recording folder, beside the data folder, absolute
  std::string data_dir;              // the data folder, absolute
  std::string broker_text;
  long long ws_port = 80, tcp_port = 7000, disc_port = 50000;
};

PageFacts page_facts_now(const DashboardContext& context);

Element page_layout(const PageFacts& facts);

// {"title":..., "theme":{...}, "layout":{...}, "reactions":[...], "remembered":[[id,property],...]}
std::string page_description_json(const PageFacts& facts);

// The HTML page: title, embedded stylesheet and script links, and the description.
std::string page_html(const std::string& description_json);

// The page as served: built once at start into context.page_html, read-only afterwards.
std::string build_page_html(const DashboardContext& context);

}  // namespace nh3::dashboard
