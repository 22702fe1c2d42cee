/*
 * Checks the text the journal writes for each kind of JSON value, by parsing a literal and passing
 * the result to text_form.
 */
#include <gtest/gtest.h>

#include "ground/json.h"
#include "intake/text_form.h"

namespace nh3 {
namespace {

using namespace nh3::ground;
using namespace nh3::intake;

std::string form_of(const std::string& json) {
  const JsonValue value = parse_json(json);
  return text_form(&value);
}

TEST(TextForm, ValuesAsTheJournalWritesThem) {
  // Numbers mostly keep their written form (3.0 stays 3.0, 2.50 inside an object stays 2.50), but
  // -0 becomes 0 and 1e2 becomes 100.0. Very small or large numbers use exponent form, and
  // out-of-range ones become 0.0 or inf with their sign. Booleans become True and False, null
  // becomes empty, and containers are written compact.
  const std::pair<const char*, const char*> cases[] = {
      {"21.5", "21.5"},
      {"3.0", "3.0"},
      {"3", "3"},
      {"-0", "0"},
      {"-0.0", "-0.0"},
      {"0.0001", "0.0001"},
      {"0.00001", "1e-05"},
      {"1.5e16", "1.5e+16"},
      {"1e16", "1e+16"},
      {"9999999999999998.0", "9999999999999998.0"},
      {"1e2", "100.0"},
      {"123456789012345678901234567890", "123456789012345678901234567890"},
      {"-42", "-42"},
      {"0.1", "0.1"},
      {"2.5e-300", "2.5e-300"},
      {"1e-400", "0.0"},
      {"-1e-400", "-0.0"},
      {"1e400", "inf"},
      {"-1.5E+999", "-inf"},
      {"0e400", "0.0"},
      {"NaN", "nan"},
      {"Infinity", "inf"},
      {"-Infinity", "-inf"},
      {"true", "True"},
      {"false", "False"},
      {"null", ""},
      {"\"abc, d\"", "abc, d"},
      {"\"\"", ""},
      {"[1, \"a\", null]", "[1,\"a\",null]"},
      {"{\"k\": 2.50}", "{\"k\":2.50}"},
  };
  for (const auto& [json, expected] : cases) EXPECT_EQ(form_of(json), expected) << json;
  // A missing value gives an empty field, as null does.
  EXPECT_EQ(text_form(nullptr), "");
}

}  // namespace
}  // namespace nh3
