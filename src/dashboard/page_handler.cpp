/*
 * Routes dashboard HTTP requests. Reaction calls under /reactions/ must be POST, and one-shot view
 * downloads under the download prefix must be GET. For everything else only GET and HEAD pass;
 * they serve the page at "/", bundled assets under /assets/ and an empty favicon answer, and
 * anything else is 404. A reaction answer is built from the reaction table. It may be swapped for
 * a short no-change answer when the client's revision header matches, and it is gzipped from 1024
 * bytes when the client accepts gzip. Assets are kept gzipped and sent either as stored or
 * inflated, depending on Accept-Encoding. Every response repeats the request's HTTP version.
 */
#include "dashboard/page_handler.h"

#include <boost/beast/http/field.hpp>
#include <boost/beast/http/status.hpp>

#include "dashboard/answer_revision.h"
#include "dashboard/gzip.h"
#include "dashboard/reaction_inputs.h"
#include "dashboard/reaction_table.h"
#include "dashboard/web_assets.h"
#include "ground/console.h"
#include "ground/text.h"
#include "ground/utf8.h"
#include "recording/download_store.h"

namespace nh3::dashboard {

using namespace nh3::ground;


namespace http = boost::beast::http;

namespace {

// Both prefixes end with '/', so a bare "/reactions" does not match and falls through to 404.
constexpr std::string_view kReactionsPrefix = "/reactions/";
constexpr std::string_view kAssetsPrefix = "/assets/";
// Smaller answers go out as they are: gzip would save next to nothing.
constexpr std::size_t kGzipFromBytes = 1024;
// Fast deflate: a device tab answer is compressed at every tick of every page.
constexpr int kAnswerGzipLevel = 1;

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
  // A missing header reads as empty and gives false. Items are split on commas, and the first gzip
  // or "*" item decides. "br, gzip;q=0.5" skips "br", then finds "0.5" has a '5', so gzip is
  // accepted.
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
    // A parameter other than q, for example "gzip;level=1", counts as acceptance.
    if (!q.starts_with("q=")) return true;
    q.remove_prefix(2);
    return q.find_first_not_of("0.") != std::string_view::npos;  // q=0, q=0.0, q=0.000 refuse
  }
  return false;
}

// Vary tells caches that the body differs by Accept-Encoding, so a gzipped copy is never handed to
// a client that did not ask for one.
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

// "attachment; filename*=UTF-8''..." with every byte outside the RFC 5987 attribute
// characters percent-encoded.
std::string attachment_disposition(std::string_view file_name) {
  // Each other byte becomes '%' and two upper-case hex digits, high nibble first. "données.csv"
  // becomes "donn%C3%A9es.csv", and a space becomes "%20".
  static constexpr char kHex[] = "0123456789ABCDEF";
  constexpr std::string_view kAsIs =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!#$&+-.^_`|~";
  std::string value = "attachment; filename*=UTF-8''";
  for (const char c : file_name) {
    if (kAsIs.find(c) != std::string_view::npos) {
      value += c;
    } else {
      const auto byte = static_cast<unsigned char>(c);
      value += '%';
      value += kHex[byte >> 4];
      value += kHex[byte & 15];
    }
  }
  return value;
}

// A view file prepared by on_download, written now and handed over once. The text is moved
// into the response: the station holds one copy of it, until the connection has sent it.
HttpResponse serve_view_file(const HttpRequest& request, std::string_view token) {
  // The method is checked before take_view, so a HEAD or POST does not use up the one-shot token.
  if (request.method() != http::verb::get) {
    HttpResponse response = plain(request, http::status::method_not_allowed, "GET only");
    response.set(http::field::allow, "GET");
    return response;
  }
  // An unknown token, or one already taken, gives 404.
  std::optional<recording::PreparedView> view = recording::take_view(token);
  if (!view) return plain(request, http::status::not_found, "no such download");
  HttpResponse response = answer(request, http::status::ok, "text/csv; charset=utf-8", recording::view_file_text(*view));
  response.set(http::field::content_disposition, attachment_disposition(view->file_name));
  response.set(http::field::cache_control, "no-store");
  return response;
}

// The name is checked before the method, so a GET to an unknown reaction gets 404 rather than 405.
HttpResponse run_reaction(const DashboardContext& context, const HttpRequest& request, std::string_view name) {
  const ReactionBinding* reaction = find_reaction(name);
  if (!reaction) return plain(request, http::status::not_found, "no such reaction");
  if (request.method() != http::verb::post) {
    HttpResponse response = plain(request, http::status::method_not_allowed, "POST only");
    response.set(http::field::allow, "POST");
    return response;
  }
  // UTF-8 is checked before parsing, and a parse error answers 400 with the parser's message.
  if (!is_valid_utf8(request.body())) return plain(request, http::status::bad_request, "not UTF-8");
  JsonValue inputs;
  try {
    inputs = parse_json(request.body());
  } catch (const std::exception& e) {
    return plain(request, http::status::bad_request, std::string("not JSON: ") + e.what());
  }
  try {
    std::string body = answer_reaction(context, *reaction, inputs);
    std::string revision;
    // The revision is taken from the full answer. When it equals the client's header, the body
    // becomes the no-change answer sized to the reaction's output count. The revision header is
    // still sent, so the client keeps its value.
    if (reaction->revisioned) {
      revision = answer_revision(body);
      const auto held = request[kRevisionHeader];
      if (std::string_view(held.data(), held.size()) == revision) body = no_change_answer(reaction->outputs.size());
    }
    // The size test applies to the final body, so a short no-change answer goes uncompressed.
    const bool compress = body.size() >= kGzipFromBytes && takes_gzip(request);
    if (compress) body = gzip(body, kAnswerGzipLevel);
    HttpResponse response = answer(request, http::status::ok, "application/json", std::move(body));
    response.set(http::field::cache_control, "no-store");
    response.set(http::field::vary, "Accept-Encoding");
    if (compress) response.set(http::field::content_encoding, "gzip");
    if (!revision.empty()) response.set(kRevisionHeader, revision);
    return response;
  } catch (const BadReactionInput& e) {
    return plain(request, http::status::bad_request, e.what());
  } catch (const std::exception& e) {
    console_line("[APP] reaction " + std::string(name) + " failed: " + e.what());
    return plain(request, http::status::internal_server_error, "reaction failed");
  }
}

}  // namespace

// The query string is dropped before matching. Reactions and downloads are routed before the
// general method rule because they enforce their own methods.
HttpResponse handle_dashboard_request(const DashboardContext& context, const HttpRequest& request) {
  const std::string_view target(request.target().data(), request.target().size());
  const std::string_view path = target.substr(0, target.find('?'));
  if (path.starts_with(kReactionsPrefix)) return run_reaction(context, request, path.substr(kReactionsPrefix.size()));
  if (path.starts_with(kDownloadPrefix)) return serve_view_file(request, path.substr(kDownloadPrefix.size()));

  if (request.method() != http::verb::get && request.method() != http::verb::head) {
    HttpResponse response = plain(request, http::status::method_not_allowed, "GET only");
    response.set(http::field::allow, "GET, HEAD");
    return response;
  }
  if (path == "/") {
    // The page is the text built once at start. no-cache makes the browser check back on each
    // load.
    HttpResponse response = answer(request, http::status::ok, "text/html; charset=utf-8", context.page_html);
    response.set(http::field::cache_control, "no-cache");
    return response;
  }
  // A path under /assets/ that names no bundled asset falls through to 404.
  if (path.starts_with(kAssetsPrefix))
    if (const WebAsset* asset = find_web_asset(path)) return serve_asset(request, *asset);
  if (path == "/favicon.ico") return HttpResponse{http::status::no_content, request.version()};
  return plain(request, http::status::not_found, "Not Found");
}

}  // namespace nh3::dashboard
