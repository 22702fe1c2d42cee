// Small text helpers shared by every layer: the one trim, the one digit test, and the reading of
// a whole decimal number such as a port setting.
#pragma once

#include <optional>
#include <string_view>

namespace nh3::ground {

// The white space of the C locale: space, tab, line feed, carriage return, vertical tab, form feed.
inline constexpr std::string_view kAsciiSpace = " \t\n\r\v\f";
// Spaces and tabs only: what surrounds a value inside one line of text.
inline constexpr std::string_view kSpaceAndTab = " \t";

// The text without the leading and trailing characters that belong to `characters`.
std::string_view trim(std::string_view text, std::string_view characters = kAsciiSpace);

// True for the ASCII digits '0' to '9' only (never locale dependent).
inline bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// Reads a text as a whole decimal number: optional sign and digits, surrounding ASCII white
// space ignored. No value for anything else ("12.5", "abc", "", "--5"), nor for a number too long
// for 64 bits.
std::optional<long long> parse_whole_number(std::string_view text);

}  // namespace nh3::ground
