// The one temporary data folder of the tests: a fresh folder for one test's lifetime, removed
// afterwards. The process-wide state that follows journals (the journal cache, the measurement
// clock's anchors, the broker state) is emptied when it is made and again when it goes, so no
// test sees what another left.
#pragma once

#include <filesystem>
#include <random>
#include <string>

#include "intake/broker_state.h"
#include "intake/measurement_clock.h"
#include "journal/reader.h"

namespace nh3::test {

struct TempDataDir {
  std::filesystem::path dir;

  TempDataDir() {
    std::random_device rd;
    dir = std::filesystem::temp_directory_path() / ("nh3-data-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    forget_process_state();
  }
  ~TempDataDir() {
    forget_process_state();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  TempDataDir(const TempDataDir&) = delete;
  TempDataDir& operator=(const TempDataDir&) = delete;

  std::filesystem::path operator/(const std::filesystem::path& name) const { return dir / name; }

 private:
  static void forget_process_state() {
    journal::clear_journal_cache_for_tests();
    intake::clear_anchors_for_tests();
    intake::reset_broker_state_for_tests();
  }
};

}  // namespace nh3::test
