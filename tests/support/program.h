// Runs a helper program of the project (nh3-boards) to its end for a test, output collected.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace nh3::test {

struct ProgramRun {
  std::optional<int> exit_status;  // no value: killed at the time-out
  std::string output;              // standard output and standard error, interleaved
};

// Runs path with args, killing it if it is still running after timeout.
ProgramRun run_program(const std::string& path, const std::vector<std::string>& args,
                       std::chrono::milliseconds timeout);

}  // namespace nh3::test
