/*
 * Turns bytes or UTF-8 text into quoted literals the console can show. Both builders pick the
 * quote with literal_quote, offer each character to put_common_escape first and fall back to
 * put_hex_escape for what stays unprintable. text_literal moves through the text one UTF-8
 * sequence at a time and keeps a decoded character as its own bytes unless
 * is_unprintable_above_ascii refuses it.
 */
#include "ground/escaping.h"

#include "ground/unprintable_ranges.h"
#include "ground/utf8.h"

#include <cstdint>

namespace nh3::ground {

namespace {
constexpr char kHex[] = "0123456789abcdef";

// Backslash, the quote, tab, line feed and carriage return: the escapes both literals share.
bool put_common_escape(std::string& out, char c, char quote) {
  if (c == '\\' || c == quote) {
    out += '\\';
    out += c;
  } else if (c == '\t') {
    out += "\\t";
  } else if (c == '\n') {
    out += "\\n";
  } else if (c == '\r') {
    out += "\\r";
  } else {
    return false;
  }
  return true;
}

// A backslash, the letter, then the value in `digits` lower-case hexadecimal digits.
void put_hex_escape(std::string& out, char letter, std::uint32_t value, int digits) {
  out += '\\';
  out += letter;
  // The shift walks from the highest nibble down: for digits 2 and value 0x1F it is 4 then 0,
  // giving \x1f.
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

}  // namespace

char literal_quote(std::string_view content) {
  return content.find('\'') != std::string_view::npos && content.find('"') == std::string_view::npos ? '"' : '\'';
}

std::string byte_literal(std::string_view bytes) {
  const char quote = literal_quote(bytes);
  std::string out = "b";
  out += quote;
  for (char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    // Common escapes go first, so backslash and the chosen quote are escaped although they are
    // printable ASCII.
    if (put_common_escape(out, c, quote)) continue;
    if (u >= 0x20 && u <= 0x7E) out += c;
    else put_hex_escape(out, 'x', u, 2);
  }
  out += quote;
  return out;
}

std::string text_literal(std::string_view utf8) {
  // The quote characters are ASCII, so looking for them in the bytes is looking in the text.
  const char quote = literal_quote(utf8);
  std::string out;
  out += quote;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const char c = utf8[i];
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x80) {
      if (!put_common_escape(out, c, quote)) {
        if (u >= 0x20 && u <= 0x7E) out += c;
        else put_hex_escape(out, 'x', u, 2);
      }
      ++i;
      continue;
    }
    const std::size_t n = utf8_sequence_length(utf8.substr(i));
    // No well-formed sequence starts here: only this byte is escaped and the scan resumes at the
    // next one, so the bytes after it are still read as text.
    if (n == 0) {
      put_hex_escape(out, 'x', u, 2);
      ++i;
      continue;
    }
    const char32_t cp = decode_utf8_sequence(utf8.substr(i), n);
    if (!is_unprintable_above_ascii(cp)) out.append(utf8.substr(i, n));
    else if (cp <= 0xFF) put_hex_escape(out, 'x', static_cast<std::uint32_t>(cp), 2);
    else if (cp <= 0xFFFF) put_hex_escape(out, 'u', static_cast<std::uint32_t>(cp), 4);
    else put_hex_escape(out, 'U', static_cast<std::uint32_t>(cp), 8);
    i += n;
  }
  out += quote;
  return out;
}

}  // namespace nh3::ground
