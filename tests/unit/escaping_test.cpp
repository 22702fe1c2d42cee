/*
 * Checks the byte-string literal form of raw bytes and the UTF-8 filter that removes ill-formed
 * sequences while keeping valid multi-byte characters.
 */
#include <gtest/gtest.h>

#include "intake/escaping.h"
#include "intake/utf8.h"

namespace nh3 {
namespace {

// Single quotes are used unless the bytes hold a single quote and no double quote. With both, the
// single quote is escaped. Tab, newline and return get letter escapes, and other control or high
// bytes become \x with two hex digits.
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

// Only the bad bytes go: the truncated "\xe2\x82" is dropped but the following "A" stays.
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
