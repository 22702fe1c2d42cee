#include "dashboard/page_handler.h"

#include <boost/beast/http/field.hpp>
#include <boost/beast/http/status.hpp>

#include "app/config.h"
#include "app/state.h"

namespace nh3 {

namespace http = boost::beast::http;

namespace {
std::string PAGE_HTML;  // written once during start-up, read-only afterwards

std::string html_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}
}  // namespace

void build_page_description() {
  PAGE_HTML = "<!DOCTYPE html><html lang=\"fr\"><head><meta charset=\"utf-8\"><title>" + html_escape(APP_TITLE) +
              "</title></head><body><h1>" + html_escape(APP_TITLE) + "</h1><p id=\"broker-state\">" +
              html_escape(_get_broker_status()) + "</p></body></html>";
}

HttpResponse handle_dashboard_request(const HttpRequest& request) {
  HttpResponse response{http::status::ok, request.version()};
  if (request.method() != http::verb::get && request.method() != http::verb::head) {
    response.result(http::status::method_not_allowed);
    return response;
  }
  const auto target = request.target();
  if (target != "/" && !target.starts_with("/?")) {
    response.result(http::status::not_found);
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.body() = "Not Found";
    return response;
  }
  response.set(http::field::content_type, "text/html; charset=utf-8");
  response.set(http::field::cache_control, "no-cache");
  response.body() = PAGE_HTML;
  return response;
}

}  // namespace nh3
