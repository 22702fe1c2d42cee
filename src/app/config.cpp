#include "app/config.h"

#include <charconv>
#include <cstdlib>
#include <stdexcept>

#include "app/platform.h"

namespace nh3 {

namespace fs = std::filesystem;

fs::path APP_ROOT;
fs::path DATA_DIR;
long long PORT = 8065;
long long WS_PORT = 80;
long long TCP_PORT = 7000;
ConnectionCaps CONNECTION_CAPS = connection_caps(1024);
long long DISC_PORT = 50000;

fs::path get_base_dir() { return APP_ROOT; }

std::optional<long long> parse_port_text(std::string_view text) {
  constexpr std::string_view space = " \t\n\r\v\f";
  const auto first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(space) - first + 1);
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // One sign at most: from_chars would take a second minus.
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  long long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return negative ? -value : value;
}

void fix_app_root() { APP_ROOT = executable_dir(); }

void fix_data_dir() {
  const fs::path dir = APP_ROOT / "data";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec || !fs::is_directory(dir)) {
    throw std::runtime_error("cannot create the data folder " + utf8_from_path(dir) +
                             (ec ? ": " + ec.message() : ": it exists and is not a folder"));
  }
  DATA_DIR = fs::canonical(dir);
}

namespace {
long long read_port(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  const std::string_view text = value ? value : fallback;
  const auto port = parse_port_text(text);
  if (!port) {
    throw std::runtime_error(std::string("invalid literal for ") + name + ": '" + std::string(text) +
                             "' is not a whole number");
  }
  return *port;
}
}  // namespace

void read_port_settings() {
  PORT = read_port("DASH_PORT", "8065");
  WS_PORT = read_port("WS_PORT", "80");
  TCP_PORT = read_port("TCP_PORT", "7000");
  DISC_PORT = read_port("DISC_PORT", "50000");
}

}  // namespace nh3
