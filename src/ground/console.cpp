#include "ground/console.h"

#include <cstdio>
#include <string>

#include "ground/thread_annotations.h"

namespace nh3::ground {

namespace {
// Guards only the standard-output stream; never held together with any other lock.
Mutex console_mutex;
}  // namespace

void console_line(std::string_view line) {
  std::string text;
  text.reserve(line.size() + 1);
  text.append(line);
  text.push_back('\n');
  MutexLock lock(console_mutex);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void error_line(std::string_view line) {
  std::string text;
  text.reserve(line.size() + 1);
  text.append(line);
  text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace nh3::ground
