/*
 * Renders raw bytes as a byte literal for console messages; literal_quote picks the delimiter and
 * byte_literal escapes the content against it.
 */
#include "intake/escaping.h"

namespace nh3 {

char literal_quote(std::string_view content) {
  // Example: it's gives a quotation mark; text holding both quote kinds gets an apostrophe, which
  // the loop then escapes.
  return content.find('\'') != std::string_view::npos && content.find('"') == std::string_view::npos ? '"' : '\'';
}

std::string byte_literal(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  const char quote = literal_quote(bytes);
  std::string out = "b";
  out += quote;
  for (char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\\' || c == quote) {
      out += '\\';
      out += c;
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (u >= 0x20 && u <= 0x7E) {
      out += c;
    } else {
      out += "\\x";
      // The high nibble comes first, so byte 0xE9 becomes \xe9.
      out += kHex[u >> 4];
      out += kHex[u & 0xF];
    }
  }
  out += quote;
  return out;
}

}  // namespace nh3
