/*
 * Runs the station executable as a child process for a test and gives the test ways to observe it
 * and talk to it. The constructor prepares a fresh folder holding a copy of the executable and a
 * `bin` folder with an `xdg-open` script that does nothing. It then repeats `launch`, `came_up`
 * and `stop` until the station starts or three attempts fail. `launch` connects the child's stdout
 * to a pipe, and a reader thread splits that stream into lines under `mutex_`. `changed_` wakes
 * the waiting methods, and `eof_` tells them that no more lines will come. Small helpers cover
 * free ports, plain TCP and UDP clients, one HTTP GET, whole-file reading and comma-field
 * splitting.
 */
#include "support/station.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>

// The child's environment is built from the parent's entries, read here.
extern char** environ;

namespace nh3::test {

namespace fs = std::filesystem;

namespace {
sockaddr_in loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

// `create_directory` returns false when the path already exists, so the loop draws another random
// number until it makes a new folder.
fs::path make_temp_folder() {
  std::random_device rd;
  for (;;) {
    const fs::path p = fs::temp_directory_path() / ("nh3-test-" + std::to_string(rd()));
    if (fs::create_directory(p)) return p;
  }
}
}  // namespace

int free_port() {
  // A port free for both TCP and UDP: bind TCP to 0, then check UDP on the same number. The
  // kernel may hand the same number out again once it is closed, so a test process never takes
  // a number twice (a station's four ports must differ).
  static std::mutex taken_mutex;
  static std::set<int> taken;
  std::lock_guard lock(taken_mutex);
  // After 200 draws where the UDP bind failed or the number was already handed out, it gives up
  // with an exception.
  for (int tries = 0; tries < 200; ++tries) {
    const int t = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = loopback(0);
    // Binding TCP to port 0 makes the kernel choose an unused number, which `getsockname` then
    // reads back.
    bind(t, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(t, reinterpret_cast<sockaddr*>(&addr), &len);
    const int port = ntohs(addr.sin_port);
    const int u = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in uaddr = loopback(port);
    // The UDP bind succeeds only when no UDP socket holds that number.
    const bool udp_ok = bind(u, reinterpret_cast<sockaddr*>(&uaddr), sizeof uaddr) == 0;
    close(u);
    // Both sockets are closed before the number is returned, so the number is only free at this
    // moment; nothing holds it until the station binds it.
    close(t);
    if (udp_ok && taken.insert(port).second) return port;
  }
  throw std::runtime_error("no free port");
}

Station::Station(StationOptions options) {
  folder = make_temp_folder();
  const fs::path exe = folder / "nh3-station";
  fs::copy_file(NH3_STATION_EXE, exe);
  const fs::path bin = folder / "bin";
  fs::create_directory(bin);
  {
    // The inner scope closes the stream, so the script is written out before its permissions
    // change.
    std::ofstream opener(bin / "xdg-open");
    opener << "#!/bin/sh\nexit 0\n";
  }
  // `owner_all` makes the script executable. `launch` puts `bin` first on PATH, so `xdg-open`
  // resolves to this script.
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);

  // Another test process may take one of the free ports between the pick and the station's
  // bind; a station that could not start its listeners is started again on fresh ports.
  constexpr int kAttempts = 3;
  for (int attempt = 1;; ++attempt) {
    launch(options);
    // `came_up` checks the WebSocket line only when the test did not name WS_PORT in its options,
    // including naming it as unset. With `wait_until_ready` false, the first launch returns at
    // once.
    if (!options.wait_until_ready || came_up(!options.env.count("WS_PORT"))) return;
    // The failure text is read before `stop`; the next launch truncates `stderr.txt`.
    const std::string failure = stderr_text();
    stop();
    // A constructor that throws runs no destructor, so the folder is removed here before the third
    // failure is reported.
    if (attempt == kAttempts) {
      std::error_code ec;
      fs::remove_all(folder, ec);
      throw std::runtime_error("station did not start: " + failure);
    }
  }
}

// Each call takes four new ports, so a retry never reuses a number that just failed to bind.
void Station::launch(const StationOptions& options) {
  const fs::path exe = folder / "nh3-station";
  const fs::path bin = folder / "bin";
  dash_port = free_port();
  ws_port = free_port();
  tcp_port = free_port();
  disc_port = free_port();
  std::map<std::string, std::optional<std::string>> env = {
      {"DASH_PORT", std::to_string(dash_port)}, {"WS_PORT", std::to_string(ws_port)},
      {"TCP_PORT", std::to_string(tcp_port)},   {"DISC_PORT", std::to_string(disc_port)},
  };
  // Test options override the defaults, the ports included. A nullopt value marks a variable that
  // must be missing from the child's environment.
  for (const auto& [k, v] : options.env) env[k] = v;
  const char* path = std::getenv("PATH");
  // PATH is set after the options, so it replaces any PATH the test gave. `/usr/bin:/bin` is used
  // when the parent has no PATH.
  env["PATH"] = bin.string() + ":" + (path ? path : "/usr/bin:/bin");

  std::vector<std::string> entries;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string key = entry.substr(0, entry.find('='));
    if (!env.count(key)) entries.push_back(entry);
  }
  for (const auto& [k, v] : env)
    if (v) entries.push_back(k + "=" + *v);
  // `envp` points into the strings of `entries`, which stay alive in the child's copy of this
  // memory until `execve`.
  std::vector<char*> envp;
  for (auto& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);

  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  const std::string exe_text = exe.string();
  const std::string err_path = (folder / "stderr.txt").string();
  pid_ = fork();
  if (pid_ == 0) {
    // The child's stdout becomes the pipe's write end; the reader thread in the parent reads the
    // other end.
    dup2(out[1], STDOUT_FILENO);
    // Stderr goes to a file in the folder, truncated on each launch, and `stderr_text` reads it
    // back.
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, STDERR_FILENO);
    close(out[0]);
    close(out[1]);
    // The descriptor limit is set in the child before exec. Exit code 126 marks a failed
    // `setrlimit`, set apart from 127 for a failed `execve`.
    if (options.descriptor_limit) {
      const rlimit limit{static_cast<rlim_t>(options.descriptor_limit->soft),
                         static_cast<rlim_t>(options.descriptor_limit->hard)};
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
    }
    chdir("/");  // the working folder must play no part
    char* argv[] = {const_cast<char*>(exe_text.c_str()), nullptr};
    execve(exe_text.c_str(), argv, envp.data());
    _exit(127);
  }
  // The parent must close its copy of the write end. Otherwise `read` would never return 0, and
  // the reader would never see end of output.
  close(out[1]);
  stdout_fd_ = out[0];
  // Reads are collected in `pending`, and only text up to a newline is published to `lines_`. A
  // line split across two reads is joined before it becomes visible.
  reader_ = std::thread([this] {
    std::string pending;
    char buf[4096];
    for (;;) {
      const ssize_t n = read(stdout_fd_, buf, sizeof buf);
      if (n <= 0) break;
      pending.append(buf, static_cast<std::size_t>(n));
      std::size_t pos;
      std::lock_guard lock(mutex_);
      while ((pos = pending.find('\n')) != std::string::npos) {
        lines_.push_back(pending.substr(0, pos));
        pending.erase(0, pos + 1);
      }
      // Waiters are woken after every read so they scan the new lines again.
      changed_.notify_all();
    }
    // A read that returns 0 or an error sets `eof_`, so waiting methods return at once instead of
    // running out their time.
    std::lock_guard lock(mutex_);
    eof_ = true;
    changed_.notify_all();
  });
}

// Each listening line may take up to the default 10 seconds of `wait_for_line`. After that, the
// dashboard port is tried every 20 ms for at most 10 more seconds.
bool Station::came_up(bool expect_websocket) {
  if (!wait_for_line("[TCP] listening on") || !wait_for_line("[UDP] listening on")) return false;
  // The dashboard binds last: the station is up once its port takes connections.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = loopback(dash_port);
    const bool accepted = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    if (accepted) break;
    {
      std::lock_guard lock(mutex_);
      // Once the reader has seen end of output, no more waiting is done.
      if (eof_) return false;
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!expect_websocket) return true;
  for (const auto& line : lines())  // the banner quotes the failure line, so only a line's start counts
    if (line.rfind("[WS] FAILED to start", 0) == 0) return false;
  return true;
}

// The process is killed and reaped only when `wait_exit` has not reaped it already. After the kill
// the pipe closes, which lets the reader thread end so `join` returns.
void Station::stop() {
  if (pid_ > 0 && !exit_status_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (reader_.joinable()) reader_.join();
  if (stdout_fd_ >= 0) close(stdout_fd_);
  // All per-run state goes back to its starting values, so the next `launch` starts with no old
  // lines and no `eof_`.
  pid_ = -1;
  stdout_fd_ = -1;
  exit_status_.reset();
  std::lock_guard lock(mutex_);
  lines_.clear();
  eof_ = false;
}

Station::~Station() {
  stop();
  std::error_code ec;
  // Setting NH3_KEEP_TEST_FOLDERS keeps the folder for inspection. Removal errors are ignored
  // through `ec`.
  if (!std::getenv("NH3_KEEP_TEST_FOLDERS")) fs::remove_all(folder, ec);
}

// Every wake-up scans all lines from the first, so a line printed before the call is found at
// once. The result is nullopt on timeout, or on end of output without a match.
std::optional<std::string> Station::wait_for_line(const std::string& text, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  std::optional<std::string> found;
  changed_.wait_for(lock, timeout, [&] {
    for (const auto& line : lines_)
      if (line.find(text) != std::string::npos) {
        found = line;
        return true;
      }
    return eof_;
  });
  return found;
}

// `wait_for` also returns true on `eof_`, so the second count tells end of output apart from
// reaching `count`. For example, with count 3, two matching lines and then end of output give
// false.
bool Station::wait_for_lines(const std::string& text, std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] {
    std::size_t n = 0;
    for (const auto& line : lines_) n += line.find(text) != std::string::npos;
    return n >= count || eof_;
  }) && [&] {
    std::size_t n = 0;
    for (const auto& line : lines_) n += line.find(text) != std::string::npos;
    return n >= count;
  }();
}

std::vector<std::string> Station::lines() {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::size_t Station::count_lines(const std::string& text) {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto& line : lines_) n += line.find(text) != std::string::npos;
  return n;
}

// `waitpid` is polled with WNOHANG every 20 ms. A signal death maps to 128 plus the signal number,
// so SIGKILL gives 137. Storing the status keeps `stop` from killing or reaping again.
std::optional<int> Station::wait_exit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exit_status_;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

std::string Station::stderr_text() const { return read_file(folder / "stderr.txt"); }

// `rfind(')')` finds the end of the command name even when the name itself holds a parenthesis.
// The `+ 2` skips ") " so reading starts at field 3. For example, utime 150 plus stime 50 at 100
// ticks per second gives 2.0 seconds.
double Station::cpu_seconds() const {
  // Fields 14 and 15 of /proc/PID/stat, after the parenthesised command name.
  const std::string stat = read_file("/proc/" + std::to_string(pid_) + "/stat");
  std::istringstream in(stat.substr(stat.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && in >> field; ++i)
    if (i >= 14) ticks += std::stod(field);
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long Station::descriptor_soft_limit() const {
  rlimit limit{};
  // With a null new limit, `prlimit` only reads the child's current limits. The result is -1 when
  // that fails.
  if (prlimit(pid_, RLIMIT_NOFILE, nullptr, &limit) != 0) return -1;
  return static_cast<long>(limit.rlim_cur);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Starts with one empty field, so "" yields one field and "a," yields two. Quotes toggle anywhere
// in a field. For example, `a,"b,""c"""` yields `a` and `b,"c"`.
std::vector<std::string> split_fields(const std::string& line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      fields.back() += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

std::vector<std::string> file_lines(const fs::path& path) {
  std::vector<std::string> lines;
  std::istringstream in(read_file(path));
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// The socket is closed before throwing, because a constructor that throws runs no destructor.
TcpClient::TcpClient(int port) {
  fd_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = loopback(port);
  if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd_);
    throw std::runtime_error("connect failed");
  }
}

TcpClient::~TcpClient() { close(); }

// Loops because `send` may write only part of the bytes. MSG_NOSIGNAL turns writing to a closed
// peer into an error instead of a SIGPIPE that would end the test process.
void TcpClient::send(const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) throw std::runtime_error("send failed");
    sent += static_cast<std::size_t>(n);
  }
}

// Polls in 100 ms slices. Any data byte is read and discarded; `recv` returning 0 (orderly close)
// or an error (such as a reset) counts as closed.
bool TcpClient::closed_by_peer(std::chrono::milliseconds timeout) {
  pollfd p{fd_, POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (poll(&p, 1, 100) > 0) {
      char c;
      const ssize_t n = recv(fd_, &c, 1, 0);
      if (n <= 0) return true;
    }
  }
  return false;
}

std::string TcpClient::receive_all(std::chrono::milliseconds timeout) { return receive_until({}, timeout); }

// Reads come in chunks of up to 4096 bytes, so the returned text may run past `end`. A close or
// error from the peer ends the loop early.
std::string TcpClient::receive_until(const std::string& end, std::chrono::milliseconds timeout) {
  // An empty end never counts as found: everything until the peer closes or the time is up.
  const auto found = [&](const std::string& data) { return !end.empty() && data.find(end) != std::string::npos; };
  std::string data;
  pollfd p{fd_, POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!found(data) && std::chrono::steady_clock::now() < deadline) {
    if (poll(&p, 1, 100) > 0) {
      char buf[4096];
      const ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      data.append(buf, static_cast<std::size_t>(n));
    }
  }
  return data;
}

void TcpClient::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void TcpClient::reset() {
  linger lg{1, 0};
  // Linger on with a zero time makes the following close send RST instead of FIN.
  setsockopt(fd_, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
  close();
}

int TcpClient::local_port() const {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

// The unbound socket gets an ephemeral port at `sendto`, and the reply comes back to it. There is
// a single wait of `timeout`, and replies longer than 2048 bytes are cut. An empty reply gives ""
// rather than nullopt.
std::optional<std::string> udp_exchange(int port, const std::string& datagram, std::chrono::milliseconds timeout) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in addr = loopback(port);
  sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  pollfd p{fd, POLLIN, 0};
  std::optional<std::string> reply;
  if (poll(&p, 1, static_cast<int>(timeout.count())) > 0) {
    char buf[2048];
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n >= 0) reply = std::string(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return reply;
}

std::string http_get(int port, const std::string& target) {
  // The dashboard binds its port just after the banner, so a request made on the banner may
  // come a moment too early: connection refusals are retried for a while.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  std::optional<TcpClient> connected;
  while (!connected) {
    try {
      connected.emplace(port);
    } catch (const std::runtime_error&) {
      if (std::chrono::steady_clock::now() > deadline) throw;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  TcpClient& client = *connected;
  // `Connection: close` makes the station end the connection after its response, which is what
  // ends `receive_all`.
  client.send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  return client.receive_all();
}

}  // namespace nh3::test
