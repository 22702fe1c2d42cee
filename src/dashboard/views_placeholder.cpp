// Placeholder views until the overview cards and the device charts are built: each answers a
// single card.
#include "dashboard/views.h"

namespace nh3::dashboard {


Element overview_content(const DashboardContext&, const std::vector<std::string>&, const ViewSettings&) {
  return text_block("Aucun device / aucune donnée", kCard);
}

Element device_view(const DashboardContext&, const std::string&, const ViewSettings&) { return text_block("Aucune donnée", kCard); }

}  // namespace nh3::dashboard
