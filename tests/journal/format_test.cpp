// The journal's file names: the file-name-safe form of device ids and the live_{device}.csv rule.
#include <gtest/gtest.h>

#include "journal/format.h"

namespace nh3 {
namespace {

using namespace nh3::journal;

// Each forbidden character becomes one underscore, so length is kept. Control bytes count as
// forbidden, and a name made only of dots is replaced, while dots inside a name and non-ASCII text
// stay.
TEST(FileNameSafe, ReplacesForbiddenCharactersKeepingLength) {
  const std::pair<std::string, std::string> cases[] = {
      {"lab/1", "lab_1"},
      {"a\\b:c*d?e\"f<g>h|i", "a_b_c_d_e_f_g_h_i"},
      {std::string("x\x01y\x1f", 4), "x_y_"},
      {"..", "__"},
      {".", "_"},
      {"...", "___"},
      {"a..b", "a..b"},
      {"capteur-é 1", "capteur-é 1"},
      {"", ""},
      {"ESP32_UNKNOWN", "ESP32_UNKNOWN"},
  };
  for (const auto& [id, safe] : cases) EXPECT_EQ(file_name_safe(id), safe) << id;
}

TEST(JournalFileName, LiveNameBothWays) {
  const std::pair<std::string, std::string> cases[] = {
      {"lab/1", "live_lab_1.csv"}, {"..", "live___.csv"}, {"", "live_.csv"}, {"a,b", "live_a,b.csv"}};
  for (const auto& [device, name] : cases) {
    EXPECT_EQ(live_file_name(device), name);
    // device_of_file_name gives back the safe form, not the device id: "lab/1" comes back as
    // "lab_1".
    EXPECT_EQ(device_of_file_name(name), file_name_safe(device));
  }
  // The "live_" prefix and ".csv" end must match exactly and in lower case, with nothing before or
  // after.
  for (const char* other : {"live.csv", "live_x.CSV", "LIVE_x.csv", "x_live_a.csv", "live_a.csv.bak"})
    EXPECT_EQ(device_of_file_name(other), std::nullopt) << other;
  EXPECT_EQ(journal_path("/data", "a/b"), std::filesystem::path("/data") / "live_a_b.csv");
}

}  // namespace
}  // namespace nh3
