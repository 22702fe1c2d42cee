/*
 * Checks, cleans, decodes and measures UTF-8. utf8_sequence_length is the one validator the other
 * functions rely on, so drop_invalid_utf8, is_valid_utf8 and utf8_prefix agree on what a sequence
 * is, and decode_utf8_sequence expects a length it has already checked.
 */
#include "ground/utf8.h"

namespace nh3::ground {

namespace {
bool in(unsigned char c, unsigned char lo, unsigned char hi) { return c >= lo && c <= hi; }
}  // namespace

std::size_t utf8_sequence_length(std::string_view s) {
  if (s.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return 1;
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  // C0 and C1 are refused as lead bytes, since they could only give overlong two-byte forms of
  // ASCII.
  if (in(b0, 0xC2, 0xDF)) return s.size() >= 2 && in(at(1), 0x80, 0xBF) ? 2 : 0;
  if (in(b0, 0xE0, 0xEF)) {
    if (s.size() < 3) return 0;
    // After E0 the second byte starts at A0, refusing overlong forms; after ED it stops at 9F,
    // refusing the surrogates D800 to DFFF.
    const unsigned char lo = b0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned char hi = b0 == 0xED ? 0x9F : 0xBF;
    return in(at(1), lo, hi) && in(at(2), 0x80, 0xBF) ? 3 : 0;
  }
  if (in(b0, 0xF0, 0xF4)) {
    if (s.size() < 4) return 0;
    // F0 needs a second byte of 90 or more (no overlong form), and F4 allows at most 8F, so
    // nothing exceeds U+10FFFF.
    const unsigned char lo = b0 == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = b0 == 0xF4 ? 0x8F : 0xBF;
    return in(at(1), lo, hi) && in(at(2), 0x80, 0xBF) && in(at(3), 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

std::string drop_invalid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Runs of ASCII are the common case: copy them whole.
    std::size_t j = i;
    while (j < bytes.size() && static_cast<unsigned char>(bytes[j]) < 0x80) ++j;
    out.append(bytes.substr(i, j - i));
    i = j;
    if (i == bytes.size()) break;
    // A continuation byte can never start a sequence, so dropping one byte at a time drops the
    // same bytes as dropping each maximal ill-formed subpart.
    const std::size_t n = utf8_sequence_length(bytes.substr(i));
    if (n) out.append(bytes.substr(i, n));
    i += n ? n : 1;
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = utf8_sequence_length(bytes.substr(i));
    if (!n) return false;
    i += n;
  }
  return true;
}

char32_t decode_utf8_sequence(std::string_view bytes, std::size_t length) {
  const auto b0 = static_cast<unsigned char>(bytes[0]);
  if (length == 1) return b0;
  // The lead byte keeps 7 - length payload bits: for E2 82 AC, length 3 masks E2 with 0x0F to 2,
  // then (2 << 6) | 2 = 0x82, and (0x82 << 6) | 0x2C = 0x20AC.
  char32_t c = b0 & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (static_cast<unsigned char>(bytes[i]) & 0x3F);
  return c;
}

bool is_unicode_space(char32_t c) {
  if (c <= 0x20) return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20);
  if (c < 0x85) return false;
  if (c >= 0x2000 && c <= 0x200A) return true;
  switch (c) {
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return false;
  }
}

std::string_view utf8_prefix(std::string_view text, std::size_t chars) {
  std::size_t i = 0;
  for (; chars > 0 && i < text.size(); --chars) {
    const std::size_t n = utf8_sequence_length(text.substr(i));
    // An invalid byte still counts as one character, so the prefix never stops before it.
    i += n ? n : 1;
  }
  return text.substr(0, i);
}

}  // namespace nh3::ground
