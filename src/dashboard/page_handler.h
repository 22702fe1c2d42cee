// What the dashboard answers to each HTTP request:
//   GET  /                  the page (context.page_html, built once at start by page_description.h)
//   GET  /assets/{name}     the embedded bundle, gzip'd when the client takes it, cached for good
//   GET  /download/{token} the view file prepared by on_download, once (recording/download_store.h)
//   POST /reactions/{name}  one reaction call (reaction_table.h): 200 with the outputs, 400 for
//                           a malformed call, 404 for an unknown reaction, 500 when it failed
// Pure: no socket here, so it is tested without HTTP.
#pragma once

#include "dashboard/context.h"
#include "dashboard/http_server.h"

namespace nh3::dashboard {

HttpResponse handle_dashboard_request(const DashboardContext& context, const HttpRequest& request);

}  // namespace nh3::dashboard
