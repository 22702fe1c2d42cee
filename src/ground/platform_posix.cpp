#include "ground/platform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <system_error>
#include <thread>

#include <spawn.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>
extern char** environ;

namespace nh3::ground {

namespace fs = std::filesystem;

fs::path executable_dir() {
  return fs::canonical("/proc/self/exe").parent_path();
}

LocalTime local_now() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const auto since_epoch = duration_cast<microseconds>(now.time_since_epoch());
  const std::time_t secs = static_cast<std::time_t>(floor<seconds>(since_epoch).count());
  const auto micros = since_epoch - floor<seconds>(since_epoch);
  std::tm tm{};
  localtime_r(&secs, &tm);
  const local_days day{year{tm.tm_year + 1900} / month{static_cast<unsigned>(tm.tm_mon + 1)} /
                       std::chrono::day{static_cast<unsigned>(tm.tm_mday)}};
  return LocalTime{day} + hours{tm.tm_hour} + minutes{tm.tm_min} + seconds{tm.tm_sec} + micros;
}

bool is_refused_name(const std::error_code& ec) { return ec == std::errc::filename_too_long; }

bool append_bytes(const fs::path& path, std::string_view bytes) {
  // A failed or short write (a full disk) is cut off again, so that the file holds what it held
  // and never half a row for the next one to join. The file ends with the `done` bytes written
  // here: every append of the station holds the file lock.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  const bool whole = done == bytes.size();
  if (!whole && done > 0) {
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end >= static_cast<off_t>(done)) (void)!::ftruncate(fd, end - static_cast<off_t>(done));
  }
  const bool closed = ::close(fd) == 0;
  if (whole && !closed) {  // the bytes may not all have reached the file
    std::error_code ec;
    const auto end = fs::file_size(path, ec);
    if (!ec && end >= done) fs::resize_file(path, end - done, ec);
  }
  return whole && closed;
}

void open_in_browser(const std::string& url) {
  // xdg-open found on PATH, its output silenced; a helper thread reaps it so no zombie stays.
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return;
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  char opener[] = "xdg-open";
  std::string arg = url;
  char* argv[] = {opener, arg.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, opener, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return;
  try {
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  } catch (...) {
  }
}

void prepare_console() {}  // a POSIX terminal takes UTF-8 and shows no error boxes

bool set_listen_address_reuse(std::intptr_t native_socket) {
  const int on = 1;
  return setsockopt(static_cast<int>(native_socket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0;
}

void keep_freed_memory_for_reuse() {
#if defined(__GLIBC__)
  // Freed blocks up to 32 MiB go back to the heap instead of being unmapped, and the heap is
  // trimmed only above 256 MiB of free top: the journal cache and a tick's tables stay in pages
  // already mapped.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
}

double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

bool set_receive_timeout(std::intptr_t native_socket, std::chrono::milliseconds timeout) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  return setsockopt(static_cast<int>(native_socket), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0;
}

RecvResult receive_some(std::intptr_t native_socket, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = recv(static_cast<int>(native_socket), buffer, size, 0);
    if (n > 0) return {RecvStatus::data, static_cast<std::size_t>(n), {}};
    if (n == 0) return {RecvStatus::closed, 0, {}};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {RecvStatus::timeout, 0, {}};
    return {RecvStatus::error, 0, std::generic_category().message(errno)};
  }
}


std::optional<fs::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home);
  return std::nullopt;
}

}  // namespace nh3::ground
