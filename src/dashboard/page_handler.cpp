#include "dashboard/page_handler.h"

#include <boost/beast/http/field.hpp>
#include <boost/beast/http/status.hpp>

#include "dashboard/reaction_inputs.h"
#include "dashboard/reaction_table.h"
#include "dashboard/web_assets.h"
#include "ground/console.h"
#include "ground/text.h"
#include "ground/utf8.h"

namespace nh3::dashboard {

using namespace nh3::ground;


namespace http = boost::beast::http;

namespace {

constexpr std::string_view kReactionsPrefix = "/reactions/";
constexpr std::string_view kAssetsPrefix = "/assets/";

HttpResponse answer(const HttpRequest& request, http::status status, std::string_view content_type, std::string body) {
  HttpResponse response{status, request.version()};
  response.set(http::field::content_type, content_type);
  response.body() = std::move(body);
  return response;
}

HttpResponse plain(const HttpRequest& request, http::status status, std::string text) {
  return answer(request, status, "text/plain; charset=utf-8", std::move(text));
}

// True when Accept-Encoding names gzip (or *) without refusing it by a zero quality.
bool takes_gzip(const HttpRequest& request) {
  const auto header = request[http::field::accept_encoding];
  std::string_view rest(header.data(), header.size());
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    const std::string_view item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    const auto semicolon = item.find(';');
    const std::string_view coding = trim(item.substr(0, semicolon), kSpaceAndTab);
    if (coding != "gzip" && coding != "*") continue;
    if (semicolon == std::string_view::npos) return true;
    std::string_view q = trim(item.substr(semicolon + 1), kSpaceAndTab);
    if (!q.starts_with("q=")) return true;
    q.remove_prefix(2);
    return q.find_first_not_of("0.") != std::string_view::npos;  // q=0, q=0.0, q=0.000 refuse
  }
  return false;
}

HttpResponse serve_asset(const HttpRequest& request, const WebAsset& asset) {
  HttpResponse response{http::status::ok, request.version()};
  response.set(http::field::content_type, asset.content_type);
  response.set(http::field::cache_control, "public, max-age=31536000, immutable");
  response.set(http::field::vary, "Accept-Encoding");
  if (takes_gzip(request)) {
    response.set(http::field::content_encoding, "gzip");
    response.body().assign(asset.gzip);
  } else {
    response.body() = inflated_content(asset);
  }
  return response;
}

HttpResponse run_reaction(const DashboardContext& context, const HttpRequest& request, std::string_view name) {
  const ReactionBinding* reaction = find_reaction(name);
  if (!reaction) return plain(request, http::status::not_found, "no such reaction");
  if (request.method() != http::verb::post) {
    HttpResponse response = plain(request, http::status::method_not_allowed, "POST only");
    response.set(http::field::allow, "POST");
    return response;
  }
  if (!is_valid_utf8(request.body())) return plain(request, http::status::bad_request, "not UTF-8");
  JsonValue inputs;
  try {
    inputs = parse_json(request.body());
  } catch (const std::exception& e) {
    return plain(request, http::status::bad_request, std::string("not JSON: ") + e.what());
  }
  try {
    HttpResponse response = answer(request, http::status::ok, "application/json", answer_reaction(context, *reaction, inputs));
    response.set(http::field::cache_control, "no-store");
    return response;
  } catch (const BadReactionInput& e) {
    return plain(request, http::status::bad_request, e.what());
  } catch (const std::exception& e) {
    console_line("[APP] reaction " + std::string(name) + " failed: " + e.what());
    return plain(request, http::status::internal_server_error, "reaction failed");
  }
}

}  // namespace

HttpResponse handle_dashboard_request(const DashboardContext& context, const HttpRequest& request) {
  const std::string_view target(request.target().data(), request.target().size());
  const std::string_view path = target.substr(0, target.find('?'));
  if (path.starts_with(kReactionsPrefix)) return run_reaction(context, request, path.substr(kReactionsPrefix.size()));

  if (request.method() != http::verb::get && request.method() != http::verb::head) {
    HttpResponse response = plain(request, http::status::method_not_allowed, "GET only");
    response.set(http::field::allow, "GET, HEAD");
    return response;
  }
  if (path == "/") {
    HttpResponse response = answer(request, http::status::ok, "text/html; charset=utf-8", context.page_html);
    response.set(http::field::cache_control, "no-cache");
    return response;
  }
  if (path.starts_with(kAssetsPrefix))
    if (const WebAsset* asset = find_web_asset(path)) return serve_asset(request, *asset);
  if (path == "/favicon.ico") return HttpResponse{http::status::no_content, request.version()};
  return plain(request, http::status::not_found, "Not Found");
}

}  // namespace nh3::dashboard
