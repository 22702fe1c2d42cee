/*
 * Pins down how values become journal text: each JSON kind maps to one form, doubles get their
 * shortest round-trip text with plain notation inside [1e-4, 1e16), decimal text converts to a
 * double, and device ids become file names.
 */
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "intake/json.h"
#include "intake/text_form.h"

namespace nh3 {
namespace {

std::string form_of(const std::string& json) {
  const JsonValue value = parse_json(json);
  return text_form(&value);
}

// Integers keep no point ("3") while floats keep one ("3.0"). Underflow gives a signed 0.0 and
// overflow gives inf. null gives empty text, booleans are capitalised, strings lose their quotes,
// and arrays and objects are compacted with their numbers' own text ("2.50").
TEST(TextForm, ValuesAsTheJournalWritesThem) {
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
  EXPECT_EQ(text_form(nullptr), "");
}

// Every value, whether it has a few decimals (the common journal value) or not: the text reads
// back as the same double, has as few significant digits as the shortest scientific form, and
// is in plain notation with at least one decimal inside [1e-4, 1e16).
TEST(TextForm, ShortestTextOfAnyValue) {
  std::mt19937_64 rng(7);
  // Fixed edge values plus 20000 rounds of a decimal-like value m/10^k and a random bit pattern;
  // bit patterns that are NaN or infinite are skipped.
  std::vector<double> values = {0.0, -0.0, 1e-4, 9.9999e-5, 0.5, 100, -3, 1e15, 999999999999999.9, 1e16, 4503599627370497.0,
                                0.000123456789, 123456.123456789, 1.7976931348623157e308, 5e-324};
  static constexpr double kPow10[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11};
  for (int i = 0; i < 20000; ++i) {
    const auto m = static_cast<double>(rng() % 100000000000ULL) * (rng() % 2 ? 1 : -1);
    values.push_back(m / kPow10[rng() % 12]);
    values.push_back(std::bit_cast<double>(rng()));
  }
  for (double v : values) {
    if (std::isnan(v) || std::isinf(v)) continue;
    const std::string text = format_double_shortest(v);
    double back = 0;
    std::from_chars(text.data(), text.data() + text.size(), back);
    // The text must read back as the identical double, including the sign of zero.
    ASSERT_TRUE(back == v && std::signbit(back) == std::signbit(v)) << text;
    char sci[64];
    // to_chars in scientific form gives the shortest round-trip digits. The lambda counts digits
    // from the first to the last nonzero, counting zero as one, so "1.25e-07" counts 3.
    const std::string_view reference(sci, std::to_chars(sci, sci + 64, v, std::chars_format::scientific).ptr - sci);
    const auto significant = [](std::string_view t) {
      t = t.substr(0, t.find('e'));
      std::string digits;
      for (char c : t)
        if (c >= '0' && c <= '9') digits += c;
      const auto first = digits.find_first_not_of('0');
      if (first == std::string::npos) return std::size_t{1};
      digits = digits.substr(first);
      return digits.find_last_not_of('0') + 1;
    };
    ASSERT_EQ(significant(text), significant(reference)) << text << " vs " << reference;
    const double magnitude = std::fabs(v);
    const bool plain = v == 0 || (magnitude >= 1e-4 && magnitude < 1e16);
    ASSERT_EQ(text.find('e') == std::string::npos, plain) << text;
    if (plain) ASSERT_NE(text.find('.'), std::string::npos) << text;
  }
}

TEST(TextForm, ShortestRoundTrip) {
  for (double v : {0.1 + 0.2, 1.0 / 3, 123456.789, 5e-324, 1.7976931348623157e308, -2.2250738585072014e-308}) {
    const std::string text = format_double_shortest(v);
    double back = 0;
    std::from_chars(text.data(), text.data() + text.size(), back);
    EXPECT_EQ(back, v) << text;
  }
  // 0.1 + 0.2 needs all 17 digits to read back.
  EXPECT_EQ(format_double_shortest(0.1 + 0.2), "0.30000000000000004");
  EXPECT_EQ(format_double_shortest(1e22), "1e+22");
  // Out of the double range without an exponent: tiny is zero, not infinity.
  EXPECT_EQ(number_text_to_double("0." + std::string(400, '0') + "1"), 0.0);
  // Without an exponent, a value below the smallest double becomes 0 and one beyond the largest
  // becomes infinity, sign kept. With one, 0.001e-400 is 0 and 1000e306, which is 1e309, is
  // infinity.
  EXPECT_EQ(number_text_to_double("-" + std::string(400, '9') + ".5"), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(number_text_to_double("0.001e-400"), 0.0);
  EXPECT_EQ(number_text_to_double("1000e306"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(format_double_shortest(-1.25e-7), "-1.25e-07");
}

// Each forbidden or control character becomes one underscore, so the length stays the same. Names
// made only of dots are replaced whole, while dots inside a name and non-ASCII bytes are kept.
TEST(FileNameSafe, ReplacesForbiddenCharactersKeepingLength) {
  const std::pair<std::string, std::string> cases[] = {
      {"lab/1", "lab_1"},
      {"a\\b:c*d?e\"f<g>h|i", "a_b_c_d_e_f_g_h_i"},
      {std::string("x\x01y\x1f", 4), "x_y_"},
      {"..", "__"},
      {".", "_"},
      {"...", "___"},
      {"a..b", "a..b"},
      {"capteur-é 1", "capteur-é 1"},
      {"", ""},
      {"ESP32_UNKNOWN", "ESP32_UNKNOWN"},
  };
  for (const auto& [id, safe] : cases) EXPECT_EQ(file_name_safe(id), safe) << id;
}

}  // namespace
}  // namespace nh3
