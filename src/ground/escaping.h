// How the console shows the start of a line or message that is not valid JSON.
#pragma once

#include <string>
#include <string_view>

namespace nh3::ground {

// Bytes as a byte literal: b'...' (or b"..." when they hold an apostrophe and no quotation
// mark). Printable ASCII stands for itself, backslash and the quote are escaped, tab, line feed
// and carriage return as \t \n \r, every other byte as \xhh.
std::string byte_literal(std::string_view bytes);

// UTF-8 text as a text literal: '...' (or "..." by the same quote rule). Backslash, the quote,
// tab, line feed and carriage return are escaped as in byte_literal; U+0020..U+007E and every
// printable character above U+007F stand for themselves. Every other character (controls, U+007F,
// separators such as the no-break space, format, surrogate, private-use and unassigned
// characters, by the Unicode categories of intake/unprintable_ranges.h) is written \xhh up to U+00FF, \uhhhh up
// to U+FFFF and \Uhhhhhhhh above. A byte that starts no well-formed sequence is written \xhh.
std::string text_literal(std::string_view utf8);

// Shared quote choice of the literals: the apostrophe unless the content holds an apostrophe
// and no quotation mark.
char literal_quote(std::string_view content);

}  // namespace nh3::ground
