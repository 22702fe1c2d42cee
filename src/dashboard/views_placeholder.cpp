// Placeholder views until the overview cards and the device charts are built: each answers a
// single card.
#include "dashboard/views.h"

namespace nh3 {

Element overview_content(const std::vector<std::string>&, const ViewSettings&) {
  return text_block("Aucun device / aucune donnée", CARD);
}

Element device_view(const std::string&, const ViewSettings&) { return text_block("Aucune donnée", CARD); }

}  // namespace nh3
