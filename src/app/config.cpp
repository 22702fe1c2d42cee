/*
 * Builds the station configuration at start: the executable's folder, a data folder under it that
 * is created when needed, and the port numbers from the environment, read through a reader that
 * can be swapped. read_station_config runs these steps in that order because the data folder is
 * found from the executable's folder.
 */
#include "app/config.h"

#include <stdexcept>

#include "ground/platform.h"
#include "ground/text.h"

namespace nh3::app {

namespace fs = std::filesystem;

std::optional<std::string> read_environment(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

fs::path make_data_dir(const fs::path& app_root) {
  const fs::path dir = app_root / "data";
  std::error_code ec;
  fs::create_directories(dir, ec);
  // The folder test also covers a path that exists as something other than a folder. In that case
  // ec is clear, so the message says so instead.
  if (ec || !fs::is_directory(dir)) {
    throw std::runtime_error("cannot create the data folder " + ground::utf8_from_path(dir) +
                             (ec ? ": " + ec.message() : ": it exists and is not a folder"));
  }
  return fs::canonical(dir);
}

void read_port_settings(ground::StationConfig& config, const EnvironmentReader& environment) {
  const auto read_port = [&](const char* name, long long& port) {
    const std::optional<std::string> text = environment(name);
    // An unset variable leaves the port at the value config already holds.
    if (!text) return;
    const auto value = ground::parse_whole_number(*text);
    if (!value) {
      throw std::runtime_error(std::string("invalid literal for ") + name + ": '" + *text +
                               "' is not a whole number");
    }
    port = *value;
  };
  read_port("DASH_PORT", config.dash_port);
  read_port("WS_PORT", config.ws_port);
  read_port("TCP_PORT", config.tcp_port);
  read_port("DISC_PORT", config.disc_port);
}

ground::StationConfig read_station_config() {
  ground::StationConfig config;
  config.app_root = ground::executable_dir();
  config.data_dir = make_data_dir(config.app_root);
  read_port_settings(config);
  return config;
}

}  // namespace nh3::app
