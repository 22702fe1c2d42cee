// UTF-8 helpers for bytes that come off the network.
#pragma once

#include <string>
#include <string_view>

namespace nh3::ground {

// Length of the well-formed UTF-8 sequence at the start of bytes, or 0 when none starts there
// (overlong forms, surrogates and code points above U+10FFFF are not well-formed).
std::size_t utf8_sequence_length(std::string_view bytes);

// The bytes with every ill-formed sequence dropped (nothing put in its place).
std::string drop_invalid_utf8(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// The code point of the well-formed sequence of the given length (from utf8_sequence_length)
// at the start of bytes.
char32_t decode_utf8_sequence(std::string_view bytes, std::size_t length);

// White space as the Unicode character database defines it for trimming text: the space
// separators (Zs) and the characters of bidirectional class WS, B or S. A fixed list of 29
// code points (tab to carriage return, U+001C..U+001F, space, U+0085, no-break space, ...).
bool is_unicode_space(char32_t c);

// The first `chars` characters of UTF-8 text (all of it when shorter); a byte that starts no
// well-formed sequence counts as one character.
std::string_view utf8_prefix(std::string_view text, std::size_t chars);

}  // namespace nh3::ground
