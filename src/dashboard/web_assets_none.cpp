// A build without the browser bundle (NH3_EMBED_WEB=OFF): the page loads without its script.
#include "dashboard/web_assets.h"

namespace nh3::dashboard {


const std::vector<WebAsset>& web_assets() {
  static const std::vector<WebAsset> none;
  return none;
}

}  // namespace nh3::dashboard
