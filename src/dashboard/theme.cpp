/*
 * Defines the composite button and card styles and the merge helper that derives variants from a
 * base style.
 */
#include "dashboard/theme.h"

namespace nh3::dashboard {


// Each property of extra is looked up linearly in base. A replaced property keeps its position,
// and new ones are appended in extra's order. with(kBtn, {{"color","red"},{"width","1"}}) changes
// color in place and adds width last.
Style with(Style base, const Style& extra) {
  for (const auto& [property, value] : extra) {
    auto it = base.begin();
    while (it != base.end() && it->first != property) ++it;
    if (it == base.end()) base.emplace_back(property, value);
    else it->second = value;
  }
  return base;
}

std::string border_1px() { return "1px solid " + std::string(kBorder); }

// kBtn and kBtn2 differ only in background.
const Style kBtn = {{"background", "#152338"}, {"border", border_1px()},  {"color", std::string(kText)},
                   {"padding", "8px 12px"},   {"borderRadius", "12px"},   {"cursor", "pointer"},
                   {"fontWeight", "600"}};
const Style kBtn2 = {{"background", "#101a2a"}, {"border", border_1px()},  {"color", std::string(kText)},
                    {"padding", "8px 12px"},   {"borderRadius", "12px"},   {"cursor", "pointer"},
                    {"fontWeight", "600"}};
const Style kCard = {{"background", std::string(kPanel)}, {"border", border_1px()},
                    {"color", std::string(kText)},       {"padding", "12px 14px"},
                    {"borderRadius", "16px"},           {"boxShadow", "0 10px 25px rgba(0,0,0,.25)"}};

}  // namespace nh3::dashboard
