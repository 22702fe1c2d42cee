#include <gtest/gtest.h>

#include "ground/escaping.h"
#include "ground/utf8.h"

namespace nh3 {
namespace {

using namespace nh3::ground;

TEST(ByteLiteral, EscapesLikeAByteString) {
  const std::pair<std::string, std::string> cases[] = {
      {"hello", "b'hello'"},
      {"", "b''"},
      {"it's", "b\"it's\""},
      {"it's \"x\"", "b'it\\'s \"x\"'"},
      {"a\\b", "b'a\\\\b'"},
      {"\t\n\r", "b'\\t\\n\\r'"},
      {std::string("\x00\x7f\xff\xc3\xa9", 5), "b'\\x00\\x7f\\xff\\xc3\\xa9'"},
  };
  for (const auto& [bytes, literal] : cases) EXPECT_EQ(byte_literal(bytes), literal);
}

TEST(TextLiteral, PrintableCharactersStandForThemselves) {
  const std::pair<std::string, std::string> cases[] = {
      {"hello", "'hello'"},
      {"", "''"},
      {"it's", "\"it's\""},
      {"it's \"x\"", "'it\\'s \"x\"'"},
      {"a\\b", "'a\\\\b'"},
      {"\t\n\r", "'\\t\\n\\r'"},
      {std::string("\x00\x1f\x7f", 3), "'\\x00\\x1f\\x7f'"},
      // Letters, symbols and marks beyond ASCII, in every plane, are shown as they are.
      {"caf\u00e9 \u00df\u00e6 \u65e5\u672c \u20ac \U0001F600 e\u0301", "'caf\u00e9 \u00df\u00e6 \u65e5\u672c \u20ac \U0001F600 e\u0301'"},
      {"l\u2019\u00e9t\u00e9", "'l\u2019\u00e9t\u00e9'"},  // a typographic apostrophe is no quote
      // C1 controls, no-break space, soft hyphen: \x up to U+00FF.
      {"\u0080\u009f\u00a0\u00ad", "'\\x80\\x9f\\xa0\\xad'"},
      // Separators, format, private use and unassigned characters up to U+FFFF: \u.
      {"\u2028\u2029\u3000\u200b\ufeff\ue000\u0378\uffff", "'\\u2028\\u2029\\u3000\\u200b\\ufeff\\ue000\\u0378\\uffff'"},
      // Above U+FFFF: \U with eight digits.
      {"\U000E0001\U000F0000\U0010FFFF", "'\\U000e0001\\U000f0000\\U0010ffff'"},
      // A byte that starts no character (never in a text message) is shown as a byte.
      {"a\xff" "b", "'a\\xffb'"},
  };
  for (const auto& [text, literal] : cases) EXPECT_EQ(text_literal(text), literal) << literal;
}

TEST(Utf8, PrefixCountsCharacters) {
  EXPECT_EQ(utf8_prefix("hello", 80), "hello");
  EXPECT_EQ(utf8_prefix("hello", 2), "he");
  EXPECT_EQ(utf8_prefix("\u00e9t\u00e9", 2), "\u00e9t");
  EXPECT_EQ(utf8_prefix("\U0001F600x", 1), "\U0001F600");
  EXPECT_EQ(utf8_prefix("\xff\xfe\xfd", 2), "\xff\xfe");
  EXPECT_EQ(utf8_prefix("", 3), "");
}

TEST(Utf8, DropsIllFormedSequencesOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"HEL\xffLO", "HELLO"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"\xe2\x82" "A", "A"},
      {"\xed\xa0\x80x", "x"},           // surrogate
      {"\xc0\xaf", ""},                 // overlong
      {"\xf4\x90\x80\x80", ""},         // above U+10FFFF
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"\x80\x80{}", "{}"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(drop_invalid_utf8(in), out);
  EXPECT_TRUE(is_valid_utf8("caf\xc3\xa9"));
  EXPECT_FALSE(is_valid_utf8("caf\xc3"));
}

}  // namespace
}  // namespace nh3
