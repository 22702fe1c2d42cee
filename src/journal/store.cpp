#include "journal/store.h"

#include <fstream>
#include <stdexcept>
#include <thread>

#include "ground/platform.h"
#include "journal/format.h"

namespace nh3::journal {

using namespace nh3::ground;

namespace fs = std::filesystem;

namespace {
bool write_file(const fs::path& path, std::string_view text, std::ios::openmode mode) {
  std::ofstream out(path, mode | std::ios::binary);
  if (!out) return false;
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  return !out.fail();
}
}  // namespace

void ensure_header(const fs::path& path, std::string_view header_line) {
  ground::MutexLock lock(file_mutex);
  // One stat: a size for a regular file, "not found" for a missing one, an error otherwise
  // (a folder in its place, no rights).
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (!ec && size != 0) return;
  if (ec && ec != std::errc::no_such_file_or_directory) throw fs::filesystem_error("cannot test file", path, ec);
  if (!write_file(path, header_line, std::ios::out | std::ios::trunc)) {
    // A short write (a full disk) must not leave half a header, which would stay for good:
    // the file is left empty, and the next record writes the header again.
    fs::resize_file(path, 0, ec);
    throw std::runtime_error("cannot write header of " + ground::utf8_from_path(path));
  }
}

bool append_with_retries(const fs::path& path, std::string_view text) {
  for (int attempt = 0; attempt < kAppendAttempts; ++attempt) {
    bool ok = false;
    {
      ground::MutexLock lock(file_mutex);
      try {
        ok = ground::append_bytes(path, text);
      } catch (...) {
        ok = false;
      }
    }
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void ensure_live_header(const fs::path& path) {
  static const std::string header = std::string(kLiveHeader) + std::string(ground::kLineEnd);
  ensure_header(path, header);
}

}  // namespace nh3::journal
