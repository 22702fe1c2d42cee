// Runs the real nh3-station executable for a test: copied into a fresh temporary folder (so its
// data/ lands there), on free loopback ports, with a PATH whose browser opener does nothing.
// Standard output is collected line by line.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace nh3::test {

// A port that was free on 127.0.0.1 a moment ago (TCP and UDP).
int free_port();

struct StationOptions {
  std::map<std::string, std::optional<std::string>> env;  // nullopt: unset the variable
  bool wait_until_ready = true;                             // wait for the TCP listening line
};

class Station {
 public:
  explicit Station(StationOptions options = {});
  ~Station();
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  int dash_port = 0, ws_port = 0, tcp_port = 0, disc_port = 0;
  std::filesystem::path folder;    // holds the copied executable
  std::filesystem::path data_dir() const { return folder / "data"; }

  // Waits until a line containing text has been printed; returns it.
  std::optional<std::string> wait_for_line(const std::string& text,
                                           std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits until count lines contain text.
  bool wait_for_lines(const std::string& text, std::size_t count,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20));
  std::vector<std::string> lines();
  std::size_t count_lines(const std::string& text);
  // Waits for the process to end (after a start-up failure); returns its exit status.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  std::string stderr_text() const;

 private:
  void launch(const StationOptions& options);  // starts the process on fresh ports
  void stop();                                 // kills it and forgets its output
  // Listening lines printed and the dashboard port taking connections (and, unless the test
  // chose the WebSocket port, no WebSocket failure line).
  bool came_up(bool expect_websocket);
  int pid_ = -1;
  int stdout_fd_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  bool eof_ = false;
  std::optional<int> exit_status_;
};

// Text of a whole file ("" when missing).
std::string read_file(const std::filesystem::path& path);
// The fields of one journal line: comma-separated, a quoted field as RFC 4180 has it ("" is one
// quote). Lines come from file_lines, so a field holding a line break is not for this helper.
std::vector<std::string> split_fields(const std::string& line);
// The lines of a file, line ends removed.
std::vector<std::string> file_lines(const std::filesystem::path& path);

// A blocking TCP client on 127.0.0.1.
class TcpClient {
 public:
  explicit TcpClient(int port);
  ~TcpClient();
  void send(const std::string& bytes);
  // True when the station closed the connection within the time-out.
  bool closed_by_peer(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Everything received until the station closes the connection (or the time-out).
  std::string receive_all(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  void close();
  void reset();  // abortive close (RST)
  int local_port() const;

 private:
  int fd_ = -1;
};

// Sends one datagram to 127.0.0.1:port and returns the reply, if any arrives in time.
std::optional<std::string> udp_exchange(int port, const std::string& datagram,
                                        std::chrono::milliseconds timeout = std::chrono::milliseconds(1500));

// One GET on 127.0.0.1:port; returns status line + headers + body as received.
std::string http_get(int port, const std::string& target);

}  // namespace nh3::test
