// Console output. Each call prints one whole line on standard output at once, flushed, so
// lines from concurrent threads never interleave and a pipe or file sees them immediately.
#pragma once

#include <string_view>

namespace nh3::ground {

void console_line(std::string_view line);

// One whole line on standard error, written with the C library alone: it is called where
// descriptors have run out, and it needs none (an iostream report there trips the sanitizers'
// memory checks, which open a pipe).
void error_line(std::string_view line);

}  // namespace nh3::ground
