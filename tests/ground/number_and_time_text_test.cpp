// Local time texts and number texts as the journal reader takes them.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "ground/number_text.h"
#include "ground/local_time.h"

namespace nh3 {
namespace {

using namespace nh3::ground;

using namespace std::chrono;

TEST(LocalTimeText, AcceptedAndRefusedForms) {
  // Accepted: 'T' or a space between date and time, optional seconds and fraction, 1 to 9 fraction
  // digits shown to milliseconds, surrounding whitespace. Refused: zone suffixes, hour 24, minute
  // or second 60, February 29 outside a leap year, year 0, unpadded fields and other separators.
  const std::pair<const char*, const char*> cases[] = {
      // accepted, with the time they give (journal form)
      {"2024-05-17T14:03:07.250", "2024-05-17T14:03:07.250"},
      {"2024-05-17 14:03:07.250", "2024-05-17T14:03:07.250"},
      {"2024-05-17T14:03:07", "2024-05-17T14:03:07.000"},
      {"2024-05-17T14:03:07.2", "2024-05-17T14:03:07.200"},
      {"2024-05-17T14:03:07.123456789", "2024-05-17T14:03:07.123"},
      {"2024-05-17T14:03", "2024-05-17T14:03:00.000"},
      {"2024-05-17", "2024-05-17T00:00:00.000"},
      {"  2024-05-17T14:03:07.250\t", "2024-05-17T14:03:07.250"},
      {"2024-02-29T23:59:59.999", "2024-02-29T23:59:59.999"},
      {"0001-01-01T00:00:00.000", "0001-01-01T00:00:00.000"},
      {"9999-12-31T23:59:59.999", "9999-12-31T23:59:59.999"},
      // refused
      {"", nullptr},
      {"nan", nullptr},
      {"2024-05-17T14:03:07.", nullptr},
      {"2024-05-17T14:03:07.1234567890", nullptr},
      {"2024-05-17T14:03:07Z", nullptr},
      {"2024-05-17T14:03:07+02:00", nullptr},
      {"2024-05-17T24:00:00", nullptr},
      {"2024-05-17T14:60:00", nullptr},
      {"2024-05-17T14:03:60", nullptr},
      {"2023-02-29", nullptr},
      {"2024-13-01", nullptr},
      {"0000-01-01", nullptr},
      {"2024-5-17", nullptr},
      {"2024/05/17 14:03", nullptr},
      {"2024-05-17T14", nullptr},
      {"2024-05-17x14:03", nullptr},
      {"17/05/2024", nullptr},
  };
  for (const auto& [text, expected] : cases) {
    const auto t = parse_local_time(text);
    if (expected)
      EXPECT_EQ(t ? format_iso_ms(*t) : "<none>", expected) << text;
    else
      EXPECT_FALSE(t.has_value()) << text;
  }
  // The parsed time keeps all six fraction digits; only the journal form cuts them to
  // milliseconds.
  EXPECT_EQ(parse_local_time("2024-05-17T14:03:07.123456")->time_since_epoch().count() % 1'000'000, 123456);
}

// A text cut anywhere inside its date is refused without a look past its end (the bytes are
// copied to a block of exactly their size, so a read beyond shows under the address sanitizer).
TEST(LocalTimeText, CutDatesAreReadWithinTheirBytes) {
  const std::string full = "2024-05-17T14:03:07.250";
  // Lengths that stop inside the year or just after a dash or a month digit.
  for (std::size_t length : {1, 4, 5, 6, 7, 8, 9}) {
    // A heap block of exactly length bytes with no terminator, so any read past it is out of
    // bounds.
    const auto bytes = std::make_unique<char[]>(length);
    std::memcpy(bytes.get(), full.data(), length);
    EXPECT_FALSE(parse_local_time(std::string_view(bytes.get(), length))) << full.substr(0, length);
  }
}

TEST(LocalTimeText, JournalFormFastReaderAgreesWithGeneralOne) {
  // Fixed seed, so every run checks the same times.
  std::mt19937_64 rng(7);
  // Offsets up to 9999 years of 365 days in microseconds, about 3.2e17, which fits a long long.
  std::uniform_int_distribution<long long> micros(0, 9999LL * 365 * 86'400'000'000);
  IsoDateMemo memo;
  for (int i = 0; i < 20000; ++i) {
    const LocalTime t = LocalTime{local_days{year{1} / January / 1}} + microseconds{micros(rng)};
    // The comma is the field terminator the fast reader expects after the 23-character form.
    const std::string text = format_iso_ms(t) + ",";
    LocalTime fast;
    ASSERT_TRUE(parse_journal_time(text.data(), fast, memo)) << text;
    // The general parser gets the same 23 characters without the comma.
    EXPECT_EQ(fast, parse_local_time(text.substr(0, 23))) << text;
    // The expected value is floored to milliseconds, because format_iso_ms drops the microseconds.
    EXPECT_EQ(fast, floor<milliseconds>(t)) << text;
  }
  // Not the fixed form: the fast reader declines, the general one decides.
  for (const char* text : {"2024-05-17 14:03:07.250", "2024-05-17T14:03:07.25 ", "2024-05-17T25:03:07.250",
                           "2024-02-30T14:03:07.250", "2024-05-17T14:03:07,250", "2024-05-17T1a:03:07.250"}) {
    LocalTime t;
    // The fast reader returns false on a space separator, a short fraction, hour 25, February 30,
    // a comma before the fraction and a letter in the hour.
    EXPECT_FALSE(parse_journal_time(text, t, memo)) << text;
  }
}

TEST(NumberText, AcceptedAndRefusedForms) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<const char*, double> numbers[] = {
      {"21.5", 21.5},     {"-3", -3},        {"+7", 7},           {".5", 0.5},        {"5.", 5},
      {"1e-05", 1e-05},   {"1.5E+16", 1.5e16}, {"0.0001", 0.0001}, {" 42 ", 42},      {"\t-0.25", -0.25},
      {"inf", inf},       {"-inf", -inf},    {"+inf", inf},       {"Infinity", inf},  {"INF", inf},
      {"1e400", inf},     {"-1e400", -inf},  {"1e-400", 0.0},     {"123456789012345678901234567890", 1.2345678901234568e29},
      {"0.30000000000000004", 0.30000000000000004},
      // exponents of many digits, far beyond any int
      {"1e99999999999", inf}, {"-1e99999999999", -inf}, {"1e-99999999999", 0.0}, {"1e0000000000005", 1e5},
      {"2.5E+000000000000000000001", 25},
  };
  // Every text must match through parse_number_text; the fast reader is checked only when it
  // accepts the text.
  for (const auto& [text, expected] : numbers) {
    EXPECT_EQ(parse_number_text(text), expected) << text;
    // The journal parser's fast reader sees the field followed by its terminator.
    const std::string field = std::string(text) + ",";
    double fast = 0;
    const char* stop = nullptr;
    if (parse_plain_number_fast(field.data(), fast, stop)) {
      EXPECT_EQ(fast, expected) << text;
    }
  }
  // -1e-400 underflows to negative zero, not positive zero.
  EXPECT_TRUE(std::signbit(parse_number_text("-1e-400")));
  // Every refused text gives NaN instead of throwing.
  for (const char* text : {"", " ", "nan", "NaN", "-nan", "True", "False", "12 V", "1,5", "0x10", "1e", "1e+",
                           "--1", "+-1", ".", "-", "e5", "1.2.3", "nan(1)", "infinit", "١٢"})
    EXPECT_TRUE(std::isnan(parse_number_text(text))) << text;
}

TEST(NumberText, FastReaderAgreesWithExactReader) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> magnitude(-12, 12);
  std::uniform_int_distribution<int> places(0, 8);
  for (int i = 0; i < 50000; ++i) {
    // Magnitudes from 1e-12 to 1e12 with alternating signs; every third value is rounded to 0 to 8
    // decimals, like journal values.
    double v = std::pow(10.0, magnitude(rng)) * (i % 2 ? -1 : 1);
    if (i % 3 == 0) {
      const double scale = std::pow(10.0, places(rng));
      v = std::round(v * scale) / scale;
    }
    const std::string text = format_double_shortest(v) + ",";
    double fast = 0;
    const char* stop = nullptr;
    if (parse_plain_number_fast(text.data(), fast, stop)) {
      // When the fast reader accepts, it must stop exactly on the comma.
      EXPECT_EQ(stop, text.data() + text.size() - 1) << text;
      EXPECT_EQ(fast, v) << text;
    }
    // The exact reader must give back the value for every text.
    EXPECT_EQ(parse_number_text(text.substr(0, text.size() - 1)), v) << text;
  }
}

// Every value, whether it has a few decimals (the common journal value) or not: the text reads
// back as the same double, has as few significant digits as the shortest scientific form, and
// is in plain notation with at least one decimal inside [1e-4, 1e16).
TEST(NumberText, ShortestTextOfAnyValue) {
  std::mt19937_64 rng(7);
  std::vector<double> values = {0.0, -0.0, 1e-4, 9.9999e-5, 0.5, 100, -3, 1e15, 999999999999999.9, 1e16, 4503599627370497.0,
                                0.000123456789, 123456.123456789, 1.7976931348623157e308, 5e-324};
  static constexpr double kPow10[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11};
  for (int i = 0; i < 20000; ++i) {
    const auto m = static_cast<double>(rng() % 100000000000ULL) * (rng() % 2 ? 1 : -1);
    values.push_back(m / kPow10[rng() % 12]);
    // Random 64 bits give any double, including NaN and infinities, which the loop skips.
    values.push_back(std::bit_cast<double>(rng()));
  }
  for (double v : values) {
    if (std::isnan(v) || std::isinf(v)) continue;
    const std::string text = format_double_shortest(v);
    double back = 0;
    std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_TRUE(back == v && std::signbit(back) == std::signbit(v)) << text;
    char sci[64];
    const std::string_view reference(sci, std::to_chars(sci, sci + 64, v, std::chars_format::scientific).ptr - sci);
    // Counts the digits before the exponent once leading and trailing zeros are dropped; zero
    // counts as one digit.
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
    // Plain notation is expected exactly for zero and for magnitudes in [1e-4, 1e16).
    const bool plain = v == 0 || (magnitude >= 1e-4 && magnitude < 1e16);
    ASSERT_EQ(text.find('e') == std::string::npos, plain) << text;
    if (plain) {
      ASSERT_NE(text.find('.'), std::string::npos) << text;
    }
  }
}

TEST(NumberText, ShortestRoundTrip) {
  for (double v : {0.1 + 0.2, 1.0 / 3, 123456.789, 5e-324, 1.7976931348623157e308, -2.2250738585072014e-308}) {
    const std::string text = format_double_shortest(v);
    double back = 0;
    std::from_chars(text.data(), text.data() + text.size(), back);
    EXPECT_EQ(back, v) << text;
  }
  EXPECT_EQ(format_double_shortest(0.1 + 0.2), "0.30000000000000004");
  // Outside the plain range the shortest form uses an exponent.
  EXPECT_EQ(format_double_shortest(1e22), "1e+22");
  // Out of the double range without an exponent: tiny is zero, not infinity.
  EXPECT_EQ(number_text_to_double("0." + std::string(400, '0') + "1"), 0.0);
  EXPECT_EQ(number_text_to_double("-" + std::string(400, '9') + ".5"), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(number_text_to_double("0.001e-400"), 0.0);
  EXPECT_EQ(number_text_to_double("1000e306"), std::numeric_limits<double>::infinity());
  // The exponent is written with at least two digits.
  EXPECT_EQ(format_double_shortest(-1.25e-7), "-1.25e-07");
}

}  // namespace
}  // namespace nh3
