#include "ground/platform.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <system_error>
#include <thread>

// The build defines _WIN32_WINNT, WIN32_LEAN_AND_MEAN and NOMINMAX (cmake/windows.cmake).
#include <winsock2.h>
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

namespace nh3::ground {

namespace fs = std::filesystem;

fs::path executable_dir() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "GetModuleFileNameW");
    if (n < buffer.size()) { buffer.resize(n); break; }
    buffer.resize(buffer.size() * 2);
  }
  return fs::canonical(fs::path(buffer)).parent_path();
}

LocalTime local_now() {
  // GetLocalTime is what the Windows clock shows; msvcrt's localtime can disagree with it.
  SYSTEMTIME st;
  GetLocalTime(&st);
  using namespace std::chrono;
  const local_days date{year{st.wYear} / month{st.wMonth} / day{st.wDay}};
  return LocalTime{date} + hours{st.wHour} + minutes{st.wMinute} + seconds{st.wSecond} +
         milliseconds{st.wMilliseconds};
}

bool is_refused_name(const std::error_code& ec) {
  // ERROR_INVALID_NAME, ERROR_FILENAME_EXCED_RANGE, ERROR_BAD_PATHNAME; the C runtime's own
  // mapping of them turns up as EINVAL.
  if (ec.category() == std::system_category()) return ec.value() == 123 || ec.value() == 206 || ec.value() == 161;
  return ec == std::errc::filename_too_long || ec == std::errc::invalid_argument;
}

bool append_bytes(const fs::path& path, std::string_view bytes) {
  // A failed or short write (a full disk) is cut off again, so that the file holds what it held
  // and never half a row for the next one to join. The file ends with the `done` bytes written
  // here: every append of the station holds the file lock.
  const int fd = _wopen(path.c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto part = static_cast<unsigned>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    const int n = _write(fd, bytes.data() + done, part);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  const bool whole = done == bytes.size();
  if (!whole && done > 0) {
    const long long end = _lseeki64(fd, 0, SEEK_END);
    if (end >= static_cast<long long>(done)) _chsize_s(fd, end - static_cast<long long>(done));
  }
  const bool closed = _close(fd) == 0;
  if (whole && !closed) {  // the bytes may not all have reached the file
    std::error_code ec;
    const auto end = fs::file_size(path, ec);
    if (!ec && end >= done) fs::resize_file(path, end - done, ec);
  }
  return whole && closed;
}

void open_in_browser(const std::string& url) {
  // The shell may hand the address to handlers that need COM on the calling thread.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const std::wstring wide = path_from_utf8(url).wstring();
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;  // no error box when no browser is set
  info.lpVerb = L"open";
  info.lpFile = wide.c_str();
  info.nShow = SW_SHOWNORMAL;
  ShellExecuteExW(&info);
  if (SUCCEEDED(com)) CoUninitialize();
}

void prepare_console() {
  SetConsoleOutputCP(CP_UTF8);
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  _set_error_mode(_OUT_TO_STDERR);
}

bool set_listen_address_reuse(std::intptr_t native_socket) {
  const int on = 1;
  return setsockopt(static_cast<SOCKET>(native_socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                    reinterpret_cast<const char*>(&on), sizeof on) == 0;
}

void keep_freed_memory_for_reuse() {}  // the Windows heap needs no setting

double thread_cpu_seconds() {
  FILETIME created, exited, kernel, user;
  if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
  const auto ticks = [](const FILETIME& f) { return (static_cast<unsigned long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime; };
  return static_cast<double>(ticks(kernel) + ticks(user)) * 1e-7;  // 100 ns units
}

bool set_receive_timeout(std::intptr_t native_socket, std::chrono::milliseconds timeout) {
  const DWORD ms = static_cast<DWORD>(timeout.count());
  return setsockopt(static_cast<SOCKET>(native_socket), SOL_SOCKET, SO_RCVTIMEO,
                    reinterpret_cast<const char*>(&ms), sizeof ms) == 0;
}

RecvResult receive_some(std::intptr_t native_socket, char* buffer, std::size_t size) {
  // Winsock leaves a connection in an undefined state after a receive has timed out, so the
  // time-out is waited for with select() and recv() only runs when data or a close is there.
  const SOCKET s = static_cast<SOCKET>(native_socket);
  DWORD timeout_ms = 0;
  int option_size = sizeof timeout_ms;
  if (getsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<char*>(&timeout_ms), &option_size) == 0 &&
      timeout_ms > 0) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    timeval tv{static_cast<long>(timeout_ms / 1000), static_cast<long>(timeout_ms % 1000 * 1000)};
    const int ready = select(0, &readable, nullptr, nullptr, &tv);
    if (ready == 0) return {RecvStatus::timeout, 0, {}};
    if (ready == SOCKET_ERROR) return {RecvStatus::error, 0, std::system_category().message(WSAGetLastError())};
  }
  const int n = recv(s, buffer, static_cast<int>(size), 0);
  if (n > 0) return {RecvStatus::data, static_cast<std::size_t>(n), {}};
  if (n == 0) return {RecvStatus::closed, 0, {}};
  const int err = WSAGetLastError();
  if (err == WSAETIMEDOUT || err == WSAEWOULDBLOCK) return {RecvStatus::timeout, 0, {}};
  return {RecvStatus::error, 0, std::system_category().message(err)};
}


std::optional<fs::path> home_dir() {
  if (const wchar_t* profile = _wgetenv(L"USERPROFILE"); profile && *profile) return fs::path(profile);
  const wchar_t* drive = _wgetenv(L"HOMEDRIVE");
  const wchar_t* path = _wgetenv(L"HOMEPATH");
  if (drive && path && *path) return fs::path(std::wstring(drive) + path);
  return std::nullopt;
}

}  // namespace nh3::ground
