// The page description and the answers of the HTTP handler, without sockets.
#include <gtest/gtest.h>

#include <boost/beast/http/field.hpp>

#include "dashboard/page_description.h"
#include "dashboard/page_handler.h"
#include "dashboard/reaction_inputs.h"
#include "dashboard/reaction_table.h"
#include "dashboard/web_assets.h"
#include "support/temp_data_dir.h"
#include "ground/json.h"

namespace nh3 {
namespace {

using namespace nh3::ground;
using namespace nh3::dashboard;

namespace http = boost::beast::http;

// A context on a fresh data folder, with a fixed broker text.
struct TestContext {
  // Declared before context, so the folder exists when the constructor points the config at it,
  // and it is destroyed only after the context.
  test::TempDataDir data;
  DashboardContext context;
  TestContext() {
    context.config.data_dir = data.dir;
    // A fixed callable text, so the page never depends on live broker state.
    context.broker_text = [] { return std::string("Broker: WS=0 clients, TCP=0 clients, aucune donnée réseau"); };
    // Built last, after data_dir and broker_text are set, because build_page_html reads the
    // context; the handler test expects GET / to answer exactly this string.
    context.page_html = build_page_html(context);
  }
};

// Facts with the given device names and fixed folder texts; records_dir becomes the value of the
// rec-dir input checked below.
PageFacts facts(std::vector<std::string> devices) {
  PageFacts f;
  f.devices = std::move(devices);
  f.records_dir = "/st/records";
  f.data_dir = "/st/data";
  f.broker_text = "Broker: WS=0 clients, TCP=0 clients, aucune donnée réseau";
  return f;
}

// Depth-first: every element carrying an id, in page order.
void collect(const JsonValue& element, std::vector<const JsonValue*>& out) {
  // Any element with an "id" member is kept, whatever the id holds; the pointer itself is not
  // needed.
  if (const JsonValue* id = element.find("id")) {
    (void)id;
    // The parent is pushed before its children (pre-order), which gives page order; the pointers
    // stay valid only while the parsed page lives.
    out.push_back(&element);
  }
  // An element without "children" ends the descent.
  if (const JsonValue* children = element.find("children"))
    for (const auto& child : children->items) collect(child, out);
}

// Yields an empty text when there is no "text" member, so a missing text fails the comparison
// instead of dereferencing null.
std::string text_of(const JsonValue& element) {
  const JsonValue* text = element.find("text");
  return text ? text->text : "";
}

TEST(PageDescription, ElementsInOrderWithIdsAndInitialValues) {
  const JsonValue page = parse_json(page_description_json(facts({"A", "B"})));
  std::vector<const JsonValue*> with_id;
  // The result of find is used unchecked, so a description without "layout" crashes the test
  // instead of failing it.
  collect(*page.find("layout"), with_id);
  std::vector<std::string> ids;
  for (const auto* e : with_id) ids.push_back(e->find("id")->text);
  // Eighteen ids; the indexes used below follow this order: 10 is win_min, 11 smooth, 12 tabs, 14
  // clear_after_ts, 15 rec_on, 16 rec_last_ts and 17 tick.
  EXPECT_EQ(ids, (std::vector<std::string>{"devs", "rec-dir", "btn-rec", "rec-state", "broker-state", "btn-refresh",
                                           "btn-clear", "btn-reset", "btn-dl", "download", "win_min", "smooth", "tabs",
                                           "tab-content", "clear_after_ts", "rec_on", "rec_last_ts", "tick"}));
  // Props are compared as compact JSON, so key order and number forms must match byte for byte.
  auto props = [&](std::size_t i) { return to_compact_json(*with_id[i]->find("props")); };
  // With devices A and B, only the first device starts selected.
  EXPECT_EQ(props(0),
            R"({"options":[{"label":"A","value":"A"},{"label":"B","value":"B"}],"value":["A"],"placeholder":"Sélectionner une ou plusieurs cartes"})");
  EXPECT_EQ(props(1), R"({"type":"text","value":"/st/records"})");
  EXPECT_EQ(text_of(*with_id[2]), "▶ / ⏹");
  EXPECT_EQ(text_of(*with_id[3]), "⏹️ idle");
  EXPECT_EQ(text_of(*with_id[4]), "Broker: WS=0 clients, TCP=0 clients, aucune donnée réseau");
  // Window slider from 5 to 240 in steps of 5, starting at 30, with no tooltip.
  EXPECT_EQ(props(10), R"({"min":5,"max":240,"step":5,"marks":[[5,"5"],[30,"30"],[60,"60"],[120,"120"],[240,"240"]],"value":30,"tooltip":null})");
  // Smoothing slider from 1 to 20, starting at 1, whose mark reads "off".
  EXPECT_EQ(props(11), R"({"min":1,"max":20,"step":1,"marks":[[1,"off"],[5,"5"],[10,"10"],[15,"15"],[20,"20"]],"value":1,"tooltip":{"placement":"bottom"}})");
  EXPECT_EQ(props(12), R"({"tabs":[{"label":"Vue d'ensemble","value":"overview"}],"value":"overview"})");
  EXPECT_EQ(props(14), R"({"data":null})");
  EXPECT_EQ(props(15), R"({"data":false})");
  EXPECT_EQ(props(16), R"({"data":{}})");
  // The tick fires on an interval of 3000 and starts with a count of 0.
  EXPECT_EQ(props(17), R"({"interval":3000,"n_intervals":0})");
  // Only these five (id, property) pairs are listed as remembered by the page.
  EXPECT_EQ(to_compact_json(*page.find("remembered")),
            R"([["devs","value"],["rec-dir","value"],["win_min","value"],["smooth","value"],["tabs","value"]])");
}

TEST(PageDescription, NoDeviceGivesAnEmptySelectionAndThePortLineHasTwoBlanks) {
  // An empty device list gives both an empty options list and an empty selection.
  const std::string json = page_description_json(facts({}));
  EXPECT_NE(json.find(R"("options":[],"value":[])"), std::string::npos);
  // The port line separates its three entries with two spaces.
  EXPECT_NE(json.find(R"("text":"WS_PORT=80  TCP_PORT=7000  DISC_PORT=50000")"), std::string::npos);
}

TEST(PageDescription, DeviceNamesCannotEndTheScriptElement) {
  // One name tries to close the script element, the other to open a comment inside it.
  for (const std::string name : {"</script><script>alert(1)</script>", "<!--<script>"}) {
    const std::string description = page_description_json(facts({name}));
    const std::string html = page_html(description);
    // Locates the embedded description by its first 20 characters; if it cannot be found, the
    // checks below would be meaningless, so the test stops.
    const std::size_t start = html.find(description.substr(0, 20));
    ASSERT_NE(start, std::string::npos);
    // No "<" of the description reaches the page, and the description still reads back.
    EXPECT_EQ(html.find('<', start), html.find("</script>", start)) << name;
    // The description itself still parses as an object, so the rewriting applies only to the page.
    EXPECT_EQ(parse_json(description).kind, JsonValue::Kind::object);
    EXPECT_NE(html.find("<title>Ulmara NH₃ — Dashboard</title>"), std::string::npos);
  }
}

// Builds an HTTP/1.1 request (version 11); prepare_payload sets the body length headers.
HttpRequest request(http::verb method, std::string target, std::string body = {}) {
  HttpRequest r{method, target, 11};
  r.body() = std::move(body);
  r.prepare_payload();
  return r;
}

TEST(DashboardHandler, PageAssetsAndMethods) {
  const TestContext test;
  const HttpResponse page = handle_dashboard_request(test.context, request(http::verb::get, "/"));
  EXPECT_EQ(page.result(), http::status::ok);
  EXPECT_EQ(page[http::field::cache_control], "no-cache");
  EXPECT_EQ(page.body(), test.context.page_html);
  // A query string does not change the route for the page.
  EXPECT_EQ(handle_dashboard_request(test.context, request(http::verb::get, "/?x=1")).result(), http::status::ok);
  // The page answers only GET.
  EXPECT_EQ(handle_dashboard_request(test.context, request(http::verb::post, "/")).result(), http::status::method_not_allowed);
  EXPECT_EQ(handle_dashboard_request(test.context, request(http::verb::get, "/nothing")).result(), http::status::not_found);
  // A path that climbs with ".." under /assets is answered as not found.
  EXPECT_EQ(handle_dashboard_request(test.context, request(http::verb::get, "/assets/../x")).result(), http::status::not_found);

  // The checks below would pass vacuously if no asset were embedded.
  ASSERT_FALSE(web_assets().empty()) << "the bundle is embedded";
  for (const auto& asset : web_assets()) {
    // Every embedded asset path appears in the page body.
    EXPECT_NE(page.body().find(std::string(asset.path)), std::string::npos) << asset.path;
    HttpRequest gz = request(http::verb::get, std::string(asset.path));
    // The client names gzip among other encodings, so it gets the stored gzip bytes unchanged with
    // a one-year (31536000 s) immutable cache header.
    gz.set(http::field::accept_encoding, "gzip, deflate, br");
    const HttpResponse zipped = handle_dashboard_request(test.context, gz);
    EXPECT_EQ(zipped[http::field::content_encoding], "gzip");
    EXPECT_EQ(zipped[http::field::cache_control], "public, max-age=31536000, immutable");
    EXPECT_EQ(zipped.body(), asset.gzip);
    // Each of these refuses gzip: no header at all, identity only, gzip with q=0, and q=0.000 with
    // spaces around the semicolon.
    for (const char* refused : {"", "identity", "gzip;q=0", "br, gzip ; q=0.000"}) {
      HttpRequest plain = request(http::verb::get, std::string(asset.path));
      // The empty case sends no Accept-Encoding header.
      if (*refused) plain.set(http::field::accept_encoding, refused);
      const HttpResponse inflated = handle_dashboard_request(test.context, plain);
      EXPECT_EQ(inflated[http::field::content_encoding], "") << refused;
      // The inflated body has the asset's declared size and equals the gunzipped stored bytes.
      EXPECT_EQ(inflated.body().size(), asset.size) << refused;
      EXPECT_EQ(inflated.body(), gunzip(asset.gzip));
    }
  }
  // gunzip throws runtime_error on bytes that are not gzip.
  EXPECT_THROW(gunzip("not gzip at all, not at all"), std::runtime_error);
}

TEST(DashboardHandler, ReactionCalls) {
  const TestContext test;
  // A 10000-character device name; its build_tabs call must still succeed.
  const std::string names(10000, 'n');
  struct Case {
    std::string target;
    std::string body;
    http::status status;
    // An empty answer means only the status is checked.
    std::string answer;  // "" = not checked
  };
  // Wrong shapes (a non-list selection, a number in it, one value short, an object), invalid
  // UTF-8, 600-deep nesting and an empty body are bad requests. In render_tab, whole-number slots
  // refuse 1e300, "abc" and NaN, but 2.9 and 12345678901234 are accepted.
  const Case cases[] = {
      {"/reactions/build_tabs", R"([["A"],"A"])", http::status::ok,
       R"([{"value":[{"label":"Vue d'ensemble","value":"overview"},{"label":"A","value":"A"}]},{"value":"A"}])"},
      {"/reactions/build_tabs", R"([null,null])", http::status::ok,
       R"([{"value":[{"label":"Vue d'ensemble","value":"overview"}]},{"value":"overview"}])"},
      {"/reactions/build_tabs", "[[\"" + names + "\"],\"x\"]", http::status::ok, ""},
      {"/reactions/build_tabs", R"(["A","A"])", http::status::bad_request, ""},        // selection not a list
      {"/reactions/build_tabs", R"([[1],"A"])", http::status::bad_request, ""},
      {"/reactions/build_tabs", R"([["A"]])", http::status::bad_request, ""},          // one value short
      {"/reactions/build_tabs", R"({"devs":["A"]})", http::status::bad_request, ""},
      {"/reactions/build_tabs", "[[\"\xff\"],null]", http::status::bad_request, ""},   // not UTF-8
      {"/reactions/build_tabs", std::string(600, '[') + std::string(600, ']'), http::status::bad_request, ""},
      {"/reactions/build_tabs", "", http::status::bad_request, ""},
      {"/reactions/on_reset", "[1]", http::status::ok, R"([{"value":null}])"},
      {"/reactions/refresh_broker_card", "[\"anything\"]", http::status::ok, ""},  // tick counts only announce
      {"/reactions/render_tab", R"([1,"overview",null,-5,null,1e300])", http::status::bad_request, ""},
      {"/reactions/render_tab", R"([1,"overview",null,-5,"abc",5])", http::status::bad_request, ""},
      {"/reactions/render_tab", R"([1,"overview",null,-5,NaN,5])", http::status::bad_request, ""},
      {"/reactions/render_tab", R"([1,"x",[],2.9,12345678901234,-5])", http::status::ok, ""},
      {"/reactions/nothing", "[]", http::status::not_found, ""},
  };
  for (const auto& c : cases) {
    const HttpResponse r = handle_dashboard_request(test.context, request(http::verb::post, c.target, c.body));
    // On failure the message shows the target, the first 40 characters of the body, and the
    // answer.
    EXPECT_EQ(r.result(), c.status) << c.target << " " << c.body.substr(0, 40) << ": " << r.body();
    if (!c.answer.empty()) {
      EXPECT_EQ(r.body(), c.answer);
    }
  }
  // A reaction answers only POST.
  EXPECT_EQ(handle_dashboard_request(test.context, request(http::verb::get, "/reactions/on_reset")).result(),
            http::status::method_not_allowed);
}

TEST(ReactionInputs, ValuesOfTheRightKindOnly) {
  // Whole inputs are cut toward zero: 2.9 gives 2 and -2.9 gives -2.
  EXPECT_EQ(whole_input(parse_json("2.9")), 2);
  EXPECT_EQ(whole_input(parse_json("-2.9")), -2);
  EXPECT_EQ(whole_input(parse_json("-0")), 0);
  // 9007199254740993 is above 2^53 and has no exact double, yet it comes back exact, so the value
  // is taken from the number's text.
  EXPECT_EQ(whole_input(parse_json("9007199254740993")), 9007199254740993LL);
  EXPECT_EQ(whole_input(parse_json("1e3")), 1000);
  // null means no value and is not an error; out-of-range numbers, NaN, Infinity, strings,
  // booleans and lists are refused.
  EXPECT_EQ(whole_input(parse_json("null")), std::nullopt);
  for (const char* bad : {"1e300", "-1e19", "99999999999999999999", "NaN", "Infinity", "\"5\"", "true", "[5]"})
    EXPECT_THROW(whole_input(parse_json(bad)), BadReactionInput) << bad;
  // A null selection is an empty list; a list keeps its order; a non-list, a null item or a number
  // is refused.
  EXPECT_EQ(selection_input(parse_json("null")), std::vector<std::string>{});
  EXPECT_EQ(selection_input(parse_json(R"(["b","a"])")), (std::vector<std::string>{"b", "a"}));
  for (const char* bad : {"\"a\"", "{}", "[null]", "5"}) EXPECT_THROW(selection_input(parse_json(bad)), BadReactionInput);
  // Text accepts null as no value and refuses a number.
  EXPECT_EQ(text_input(parse_json("null")), std::nullopt);
  EXPECT_THROW(text_input(parse_json("1")), BadReactionInput);
  // A flag must be a JSON boolean; 1 is refused.
  EXPECT_EQ(flag_input(parse_json("true")), true);
  EXPECT_THROW(flag_input(parse_json("1")), BadReactionInput);
  // Every value in the map must be a string.
  EXPECT_EQ(text_map_input(parse_json(R"({"A":"t1","B":"t2"})")).size(), 2u);
  EXPECT_THROW(text_map_input(parse_json(R"({"A":1})")), BadReactionInput);
}

TEST(ReactionTable, AnswersOneEntryPerOutputAndNoChange) {
  const DashboardContext context;
  // Binding with one input (a, n_clicks) and two outputs (x, y); its callback returns "no change"
  // for the first output and the JSON text 1 for the second.
  const ReactionBinding fake{"fake", {{"a", "n_clicks"}}, {}, {{"x", "data"}, {"y", "data"}}, false,
                             [](const DashboardContext&, const std::vector<JsonValue>&) -> std::vector<ReactionOutput> {
                               return {std::nullopt, "1"};
                             }};
  // nullopt becomes {"no_change":true}, and the output text is placed as raw JSON, so "1" appears
  // as the number 1.
  EXPECT_EQ(answer_reaction(context, fake, parse_json("[0]")), R"([{"no_change":true},{"value":1}])");
  // Two inputs for a one-input binding are refused.
  EXPECT_THROW(answer_reaction(context, fake, parse_json("[0,1]")), BadReactionInput);
  // Each entry is found at its own address, so no two entries in the table share a name.
  for (const auto& reaction : reaction_table()) EXPECT_EQ(find_reaction(reaction.name), &reaction);
  // The download trigger's data, as the page's download component reads it.
  EXPECT_EQ(json_download_file("NH3_view_A.csv", "a,b\n\"q\""), R"({"filename":"NH3_view_A.csv","content":"a,b\n\"q\""})");
}

}  // namespace
}  // namespace nh3
