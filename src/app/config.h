// Reading the station's settings at start: the executable's folder, its data folder and the four
// ports from the environment. The result is handed down to the layers; nothing keeps a copy.
#pragma once

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "ground/station_config.h"

namespace nh3::app {

// Reads an environment variable; no value when it is not set.
using EnvironmentReader = std::function<std::optional<std::string>(const char* name)>;
std::optional<std::string> read_environment(const char* name);

// Reads DASH_PORT, WS_PORT, TCP_PORT and DISC_PORT in that order into config (defaults 8065, 80,
// 7000, 50000 when unset); throws std::runtime_error naming the first variable whose text is not a
// whole number (a set but empty variable included).
void read_port_settings(ground::StationConfig& config, const EnvironmentReader& environment = read_environment);

// The data folder app_root/data, created when missing, absolute with links resolved; throws
// std::runtime_error when it cannot be had as a folder.
std::filesystem::path make_data_dir(const std::filesystem::path& app_root);

// The whole configuration: the executable's folder, its data folder, the port settings. Throws
// std::runtime_error as the two functions above do.
ground::StationConfig read_station_config();

}  // namespace nh3::app
