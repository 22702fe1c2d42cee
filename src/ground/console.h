// Console output. Each call prints one whole line on standard output at once, flushed, so
// lines from concurrent threads never interleave and a pipe or file sees them immediately.
#pragma once

#include <string_view>

namespace nh3::ground {

void console_line(std::string_view line);

}  // namespace nh3::ground
