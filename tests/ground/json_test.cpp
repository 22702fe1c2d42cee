/*
 * Checks parse_json on accepted and refused texts. Every number, and the NaN, Infinity and
 * -Infinity literals, keep their source text even beyond the double range. A repeated object key
 * leaves one member holding the last value. A syntax fault throws JsonSyntaxError, while nesting
 * that is too deep throws a different runtime_error.
 */
#include <gtest/gtest.h>

#include "ground/json.h"

namespace nh3 {
namespace {

using namespace nh3::ground;

TEST(JsonReader, AcceptsValuesOfEveryKindAndTheThreeLiterals) {
  EXPECT_EQ(parse_json(" {\"a\": 1} ").kind, JsonValue::Kind::object);
  EXPECT_EQ(parse_json("[1,2]").items.size(), 2u);
  EXPECT_EQ(parse_json("\"x\"").text, "x");
  EXPECT_EQ(parse_json("null").kind, JsonValue::Kind::null);
  // NaN and the infinities are accepted and kept as their text.
  EXPECT_EQ(parse_json("NaN").text, "NaN");
  EXPECT_EQ(parse_json("-Infinity").text, "-Infinity");
  EXPECT_EQ(parse_json("{\"v\": Infinity}").find("v")->text, "Infinity");
  // A 23-digit integer keeps its exact text, with no rounding through a double.
  EXPECT_EQ(parse_json("12345678901234567890123").text, "12345678901234567890123");
  EXPECT_EQ(parse_json("\"a\\u00e9\\n\"").text, "a\xc3\xa9\n");
}

TEST(JsonReader, LastRepeatedKeyWins) {
  const JsonValue plain = parse_json(R"({"a": 1, "b": [2]})");
  ASSERT_NE(plain.find("b"), nullptr);
  EXPECT_EQ(plain.find("a")->text, "1");
  EXPECT_EQ(plain.find("b")->items.size(), 1u);
  const JsonValue v = parse_json(R"({"a": 1, "b": 2, "a": 3})");
  // A repeated key leaves two members, with "a" holding its last value, 3.
  ASSERT_EQ(v.members.size(), 2u);
  EXPECT_EQ(v.find("a")->text, "3");
  std::string many = "{";
  // 100 members over keys k0 to k9 plus "z" give 11 members; k3 was last written at i=93.
  for (int i = 0; i < 100; ++i) many += "\"k" + std::to_string(i % 10) + "\":" + std::to_string(i) + ",";
  many += "\"z\":0}";
  const JsonValue big = parse_json(many);
  EXPECT_EQ(big.members.size(), 11u);
  EXPECT_EQ(big.find("k3")->text, "93");
}

TEST(JsonReader, SyntaxErrorsAreToldApart) {
  // Empty or trailing text, bare words, wrong case, a trailing comma, single quotes, a raw control
  // byte, a leading zero and a byte-order mark are all syntax errors.
  for (const char* bad : {"", "   ", "{} {}", "{\"a\":1} x", "{\"a\":}", "hello", "Inf", "-NaN", "NaN.5", "NaNe2",
                          "nan", "infinity", "[1,]", "{'a':1}", "\"a\x01\"", "01", "\xef\xbb\xbf{}",
                          // after a number too big for a double, the rest is still checked
                          "[1e400, 01]", "[1e400, 1.]", "[1e400, 2e]", "[1e400 2]", "[1e400, -]", "[1e400, \"a]",
                          // half a surrogate pair, first or second
                          "\"\\ud800\"", "\"\\udc00x\"", "{\"\\udfff\":1}"}) {
    EXPECT_THROW(parse_json(bad), JsonSyntaxError) << bad;
  }
  // A NUL after the object counts as trailing content; the explicit length 4 keeps it in the
  // string.
  EXPECT_THROW(parse_json(std::string("{}\0x", 4)), JsonSyntaxError);
}

TEST(JsonReader, NumbersBeyondTheDoubleRangeKeepTheirText) {
  const std::string digits(400, '7');
  const JsonValue v = parse_json("{\"a\":1e400, \"b\":[-0.5e999,\"1e999\",0e400], \"c\":" + digits + ",\"d\":2.5}");
  EXPECT_EQ(v.find("a")->text, "1e400");
  ASSERT_EQ(v.find("b")->items.size(), 3u);
  EXPECT_EQ(v.find("b")->items[0].text, "-0.5e999");
  // The quoted "1e999" stays a string.
  EXPECT_EQ(v.find("b")->items[1].kind, JsonValue::Kind::string);
  EXPECT_EQ(v.find("b")->items[1].text, "1e999");
  EXPECT_EQ(v.find("b")->items[2].text, "0e400");
  EXPECT_EQ(v.find("c")->text, digits);
  EXPECT_EQ(v.find("d")->text, "2.5");
  EXPECT_EQ(parse_json(" -1e400 ").text, "-1e400");
  EXPECT_EQ(parse_json("[NaN,1e400,-Infinity]").items[2].text, "-Infinity");
  // A well-formed pair is one character.
  EXPECT_EQ(parse_json("\"\\ud83d\\ude00\"").text, "\xf0\x9f\x98\x80");
}

TEST(JsonReader, DeepNestingIsAnotherFailure) {
  // 100000 levels must fail with a runtime_error that is not JsonSyntaxError; JsonSyntaxError is
  // caught first so such a report fails the test.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  try {
    parse_json(deep);
    FAIL() << "accepted";
  } catch (const JsonSyntaxError&) {
    FAIL() << "reported as a syntax error";
  } catch (const std::runtime_error&) {
  }
  // 100 levels still parse.
  EXPECT_NO_THROW(parse_json(std::string(100, '[') + std::string(100, ']')));
}

}  // namespace
}  // namespace nh3
