#include "ground/console.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace nh3::ground {

namespace {
// Guards only the standard-output stream; never held together with any other lock.
std::mutex console_mutex;
}  // namespace

void console_line(std::string_view line) {
  std::string text;
  text.reserve(line.size() + 1);
  text.append(line);
  text.push_back('\n');
  std::lock_guard lock(console_mutex);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace nh3::ground
