#include "dashboard/theme.h"

namespace nh3 {

Style with(Style base, const Style& extra) {
  for (const auto& [property, value] : extra) {
    auto it = base.begin();
    while (it != base.end() && it->first != property) ++it;
    if (it == base.end()) base.emplace_back(property, value);
    else it->second = value;
  }
  return base;
}

std::string border_1px() { return "1px solid " + std::string(BORDER); }

const Style BTN = {{"background", "#152338"}, {"border", border_1px()},  {"color", std::string(TEXT)},
                   {"padding", "8px 12px"},   {"borderRadius", "12px"},   {"cursor", "pointer"},
                   {"fontWeight", "600"}};
const Style BTN2 = {{"background", "#101a2a"}, {"border", border_1px()},  {"color", std::string(TEXT)},
                    {"padding", "8px 12px"},   {"borderRadius", "12px"},   {"cursor", "pointer"},
                    {"fontWeight", "600"}};
const Style CARD = {{"background", std::string(PANEL)}, {"border", border_1px()},
                    {"color", std::string(TEXT)},       {"padding", "12px 14px"},
                    {"borderRadius", "16px"},           {"boxShadow", "0 10px 25px rgba(0,0,0,.25)"}};

}  // namespace nh3
