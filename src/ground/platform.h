// Everything that differs between Windows (where the station runs) and Linux (where it is
// built and tested) lives behind this header: the executable's folder, the local clock,
// text line ends, UTF-8 paths, opening the browser and receive time-outs on raw sockets.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace nh3::ground {

// Local wall-clock time without zone, to the microsecond: the PC's clock as the user reads it.
using LocalTime = std::chrono::local_time<std::chrono::microseconds>;

// The line end of the platform's text files: "\r\n" on Windows, "\n" elsewhere.
// Every journal, record and download line ends with it; files are written in binary mode.
#ifdef _WIN32
inline constexpr std::string_view kLineEnd = "\r\n";
#else
inline constexpr std::string_view kLineEnd = "\n";
#endif

// Absolute folder of the running executable, links resolved.
std::filesystem::path executable_dir();

// The PC's local wall-clock time now.
LocalTime local_now();

// The system wall clock in seconds since the epoch, fractional.
double wall_clock_seconds();

// The user's home folder (HOME; on Windows USERPROFILE, else HOMEDRIVE and HOMEPATH), or no
// value when the environment names none.
std::optional<std::filesystem::path> home_dir();

// Paths are UTF-8 inside the station; these convert at the file-system boundary.
std::filesystem::path path_from_utf8(std::string_view utf8);
std::string utf8_from_path(const std::filesystem::path& path);

// Whether an error of a file-system call says that the system refuses the path as a name
// (a name too long, or characters it does not allow), as opposed to a file that is missing,
// busy or unreadable: such a path can never name a file, so there is nothing to retry.
bool is_refused_name(const std::error_code& ec);

// Appends bytes to a file, creating it when missing: one open, one write, one close, nothing
// buffered. False when any of them fails.
bool append_bytes(const std::filesystem::path& path, std::string_view bytes);

// Asks the system to show the address in the default browser. Never blocks for long,
// never throws and prints nothing: a missing or failing opener is ignored.
void open_in_browser(const std::string& url);

// Called once at start, before anything is printed. On Windows: the console takes UTF-8, and
// no system or C runtime error dialog can ever wait for a click (critical-error, fault and
// abort boxes go to standard error instead), since nobody may be watching the console.
void prepare_console();

// Address reuse of a listening socket, set before bind: SO_REUSEADDR on Linux, so that a
// restart is not refused by connections still in TIME_WAIT. On Windows SO_REUSEADDR would
// let the socket share a port that another program already uses, so SO_EXCLUSIVEADDRUSE is
// set instead and a taken port makes bind fail there as well. False when the option is refused.
bool set_listen_address_reuse(std::intptr_t native_socket);

// Lets the C library keep freed memory for reuse instead of returning it to the system at once
// (glibc; elsewhere nothing to do). Every dashboard tick builds and drops tables of about the
// same sizes, and memory fresh from the system costs a page fault per page. Called once at start.
void keep_freed_memory_for_reuse();

// CPU time used so far by the calling thread, in seconds (benchmarks: work per core, whatever
// else the machine is doing).
double thread_cpu_seconds();

// Receive on a raw connected socket with a time-out.
enum class RecvStatus { data, timeout, closed, error };
struct RecvResult {
  RecvStatus status;
  std::size_t bytes = 0;
  std::string error;  // short description when status == error
};
// Sets the receive time-out of a native socket handle (SO_RCVTIMEO).
bool set_receive_timeout(std::intptr_t native_socket, std::chrono::milliseconds timeout);
RecvResult receive_some(std::intptr_t native_socket, char* buffer, std::size_t size);

}  // namespace nh3::ground
