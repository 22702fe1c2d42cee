// Live journals of the current layout, written as the journal writer writes them, for benchmarks.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "ground/platform.h"

namespace bench {

// `rows` rows of device `device`, one per `step` (a second unless told) from `first` (t_meas a
// few ms behind t_pc), realistic values in the writer's text forms, rows numbered from
// first_index. Header included.
std::string journal_text(const std::string& device, std::size_t rows, nh3::ground::LocalTime first,
                         std::chrono::milliseconds step = std::chrono::seconds(1));
// Rows only (no header).
std::string journal_rows(const std::string& device, std::size_t rows, nh3::ground::LocalTime first, std::size_t first_index,
                         std::chrono::milliseconds step = std::chrono::seconds(1));

}  // namespace bench
