// What the dashboard answers to each HTTP request.
#pragma once

#include "dashboard/http_server.h"

namespace nh3 {

// Builds what every page load starts from; called once during start-up.
void build_page_description();

HttpResponse handle_dashboard_request(const HttpRequest& request);

}  // namespace nh3
