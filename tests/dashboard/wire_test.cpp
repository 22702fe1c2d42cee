// Reaction answers on the wire: gzip for clients that take it, and "no change" for a page that
// already holds the answer's revision.
#include <gtest/gtest.h>

#include "support/dashboard_trees.h"
#include "dashboard/answer_revision.h"
#include "dashboard/gzip.h"
#include "dashboard/page_handler.h"
#include "dashboard/web_assets.h"

namespace nh3 {
namespace {

using namespace nh3::dashboard;
using namespace nh3::tables;
using ground::LocalTime;

namespace http = boost::beast::http;

// Posts to /reactions/<name> with a Host header; Accept-Encoding and the revision header are set
// only when their texts are non-empty.
HttpResponse call_reaction(const DashboardContext& context, std::string_view reaction, std::string body,
                           std::string_view encodings, std::string_view revision) {
  HttpRequest request{http::verb::post, "/reactions/" + std::string(reaction), 11};
  request.set(http::field::host, "127.0.0.1");
  if (!encodings.empty()) request.set(http::field::accept_encoding, encodings);
  if (!revision.empty()) request.set(kRevisionHeader, revision);
  request.body() = std::move(body);
  request.prepare_payload();
  return handle_dashboard_request(context, request);
}

std::string header(const HttpResponse& response, std::string_view name) {
  // A missing header reads as an empty string.
  const auto value = response[name];
  return std::string(value.data(), value.size());
}

TEST(Gzip, RoundTripsAnyBytes) {
  std::string mixed;
  // 100000 bytes cycling through the values 0 to 250 in steps of 7919 mod 251, mixing repeats with
  // varied bytes.
  for (int i = 0; i < 100000; ++i) mixed += static_cast<char>((i * 7919) % 251);
  for (const std::string& data : {std::string(), std::string("a"), std::string(200000, 'x'), mixed})
    for (int level : {1, 6, 9}) EXPECT_EQ(gunzip(gzip(data, level)), data) << data.size() << " " << level;
}

class Wire : public ::testing::Test {
 protected:
  test::TempDataDir data;
  DashboardContext context = [this] {
    DashboardContext c;
    c.config.data_dir = data.dir;
    c.broker_text = [] { return std::string("Broker: WS=0 clients, TCP=0 clients, aucune donnée réseau"); };
    return c;
  }();
  HttpResponse post(std::string_view reaction, std::string body, std::string_view encodings = {},
                    std::string_view revision = {}) const {
    return call_reaction(context, reaction, std::move(body), encodings, revision);
  }
  void SetUp() override {
    std::vector<test::JournalRow> rows;
    // 500 rows at offsets -600 to -101.
    for (int i = 0; i < 500; ++i) rows.push_back(test::JournalRow::at(-600 + i));
    test::write_journal(data.dir, "DEV", rows);
  }
  // render_tab inputs that select the DEV tab with DEV selected.
  static constexpr std::string_view kDeviceTab = R"([1,"DEV",["DEV"],1,null,30])";
};

TEST_F(Wire, LargeAnswersAreGzippedWhenTheClientTakesIt) {
  const HttpResponse plain = post("render_tab", std::string(kDeviceTab));
  ASSERT_EQ(plain.result(), http::status::ok);
  EXPECT_EQ(header(plain, "Content-Encoding"), "");
  // Large enough that compression applies; the short broker card answer below stays uncompressed.
  ASSERT_GT(plain.body().size(), 1024u);
  struct Case {
    std::string_view encodings;
    bool gzipped;
  };
  // gzip is used only when accepted; identity-only and q=0 get the plain body.
  for (const Case& c : {Case{"gzip, deflate, br", true}, Case{"identity", false}, Case{"gzip;q=0", false}}) {
    const HttpResponse response = post("render_tab", std::string(kDeviceTab), c.encodings);
    EXPECT_EQ(header(response, "Content-Encoding"), c.gzipped ? "gzip" : "") << c.encodings;
    EXPECT_EQ(c.gzipped ? gunzip(response.body()) : response.body(), plain.body()) << c.encodings;
    // Vary is set whether or not the body is compressed.
    EXPECT_EQ(header(response, "Vary"), "Accept-Encoding");
  }
  // A short answer goes out as it is.
  EXPECT_EQ(header(post("refresh_broker_card", "[1]", "gzip"), "Content-Encoding"), "");
}

TEST_F(Wire, AnAnswerThePageHoldsIsNoChange) {
  const HttpResponse first = post("render_tab", std::string(kDeviceTab));
  const std::string revision = header(first, kRevisionHeader);
  // The revision is 16 characters and derived from the answer body.
  ASSERT_EQ(revision.size(), 16u);
  EXPECT_EQ(revision, answer_revision(first.body()));

  // Same inputs and the held revision: only a no-change marker and the same revision, even when
  // gzip is accepted.
  const HttpResponse same = post("render_tab", std::string(kDeviceTab), "gzip", revision);
  EXPECT_EQ(same.body(), R"([{"no_change":true}])");
  EXPECT_EQ(header(same, kRevisionHeader), revision);

  // Another revision held, or other inputs: the whole answer.
  EXPECT_EQ(post("render_tab", std::string(kDeviceTab), {}, "0123456789abcdef").body(), first.body());
  // Different inputs give a full answer with a different revision, so the held one does not match.
  const HttpResponse overview = post("render_tab", R"([1,"overview",["DEV"],1,null,30])", {}, revision);
  EXPECT_NE(overview.body().find("\"value\""), std::string::npos);
  EXPECT_NE(header(overview, kRevisionHeader), revision);

  // New rows: a new revision.
  test::write_journal(data.dir, "DEV", {test::JournalRow::at(-1)});
  // New journal rows change the answer, so the held revision no longer matches.
  EXPECT_NE(post("render_tab", std::string(kDeviceTab), {}, revision).body(), R"([{"no_change":true}])");
}

TEST_F(Wire, OnlyReactionsWithASoleSetterCarryRevisions) {
  // The clear threshold is set by two reactions: its answers are always whole.
  for (const auto& [reaction, inputs] : {std::pair{"on_reset", "[1]"}, {"on_clear", R"([1,["DEV"]])"},
                                         {"refresh_broker_card", "[1]"}}) {
    const HttpResponse response = post(reaction, inputs);
    EXPECT_EQ(header(response, kRevisionHeader), "") << reaction;
    // Even sending back the revision of their own body gets the whole answer, since these
    // reactions carry no revision.
    EXPECT_EQ(post(reaction, inputs, {}, answer_revision(response.body())).body(), response.body()) << reaction;
  }
}

}  // namespace
}  // namespace nh3
