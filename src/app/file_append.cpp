/*
 * Writes journal files under FILE_LOCK. A header goes only into a missing or empty file, and
 * appends are retried with a pause between attempts. Each attempt holds the lock only for its own
 * write.
 */
#include "app/file_append.h"

#include <fstream>
#include <stdexcept>
#include <thread>

#include "app/platform.h"
#include "app/state.h"

namespace nh3 {

namespace fs = std::filesystem;

namespace {
bool write_file(const fs::path& path, std::string_view text, std::ios::openmode mode) {
  std::ofstream out(path, mode | std::ios::binary);
  if (!out) return false;
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  // Closing flushes the stream, so a failed flush also counts as a failed write.
  return !out.fail();
}
}  // namespace

void ensure_header(const fs::path& path, std::string_view header_line) {
  std::lock_guard lock(FILE_LOCK);
  std::error_code ec;
  const auto status = fs::status(path, ec);
  if (ec && status.type() != fs::file_type::not_found) throw fs::filesystem_error("cannot test journal", path, ec);
  if (fs::exists(status) && fs::file_size(path) != 0) return;  // file_size throws for folders
  if (!write_file(path, header_line, std::ios::out | std::ios::trunc))
    throw std::runtime_error("cannot write header of " + utf8_from_path(path));
}

bool append_with_retries(const fs::path& path, std::string_view text) {
  for (int attempt = 0; attempt < APPEND_ATTEMPTS; ++attempt) {
    bool ok = false;
    {
      std::lock_guard lock(FILE_LOCK);
      try {
        ok = write_file(path, text, std::ios::out | std::ios::app);
      } catch (...) {
        ok = false;
      }
    }
    if (ok) return true;
    // The pause comes after the lock is released, so other writers are not held up. When every
    // attempt fails, the caller waits about APPEND_ATTEMPTS times 50 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace nh3
