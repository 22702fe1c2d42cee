// How the console shows the start of a line or message that is not valid JSON.
#pragma once

#include <string>
#include <string_view>

namespace nh3 {

// Bytes as a byte literal: b'...' (or b"..." when they hold an apostrophe and no quotation
// mark). Printable ASCII stands for itself, backslash and the quote are escaped, tab, line feed
// and carriage return as \t \n \r, every other byte as \xhh.
std::string byte_literal(std::string_view bytes);

// Shared quote choice of the literals: the apostrophe unless the content holds an apostrophe
// and no quotation mark.
char literal_quote(std::string_view content);

}  // namespace nh3
