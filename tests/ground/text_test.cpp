// The one trim and the whole-number reader (port settings and the simulator's options).
#include <gtest/gtest.h>

#include "ground/text.h"

namespace nh3 {
namespace {

using namespace nh3::ground;

TEST(WholeNumberText, WholeDecimalNumbersOnly) {
  const std::pair<const char*, std::optional<long long>> cases[] = {
      {"7000", 7000}, {" 7000 ", 7000}, {"\t+80\n", 80}, {"-5", -5}, {"70000", 70000},
      {"12.5", {}},   {"abc", {}},      {"", {}},        {" ", {}},  {"+", {}}, {"1 2", {}}, {"0x10", {}},
      {"--5", {}},    {"+-5", {}},      {"- 5", {}},     {"99999999999999999999", {}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_whole_number(text), expected) << text;
}

TEST(Trim, OnlyTheGivenCharactersAtBothEnds) {
  struct Case {
    std::string_view text, characters, expected;
  };
  const Case cases[] = {
      {" \t\r\n\v\fa b\f\v\n\r\t ", kAsciiSpace, "a b"},
      {"\r\n a \t", kSpaceAndTab, "\r\n a"},
      {"   ", kAsciiSpace, ""},
      {"", kAsciiSpace, ""},
      {"\xC2\xA0x\xC2\xA0", kAsciiSpace, "\xC2\xA0x\xC2\xA0"},  // a no-break space is not ASCII space
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.text, c.characters), c.expected) << c.text;
}

}  // namespace
}  // namespace nh3
