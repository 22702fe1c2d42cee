/*
 * Computes the header's revision as an FNV-1a hash over the body's bytes, written as fixed-width
 * hex, and builds the "no change" array of one entry per output.
 */
#include "dashboard/answer_revision.h"

#include <cstdint>

namespace nh3::dashboard {

std::string answer_revision(std::string_view body) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : body) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text(16, '0');
  // Digits are filled from the right, so leading zeros are kept; zero outputs at 542 give "[]".
  for (int i = 15; i >= 0; --i, h >>= 4) text[static_cast<std::size_t>(i)] = kHex[h & 0xf];
  return text;
}

std::string no_change_answer(std::size_t outputs) {
  std::string body = "[";
  for (std::size_t i = 0; i < outputs; ++i) body += i ? ",{\"no_change\":true}" : "{\"no_change\":true}";
  return body + "]";
}

}  // namespace nh3::dashboard
