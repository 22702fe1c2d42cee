// Record files: the folder field, the path of a device and day, and the header.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/recording_files.h"
#include "recording/record_file.h"

namespace nh3::recording {
namespace {

using namespace nh3::ground;
using namespace nh3::journal;
using namespace nh3::tables;

namespace fs = std::filesystem;
using test::read_text;

// HOME (USERPROFILE on Windows) pointed elsewhere for a test's lifetime.
struct HomeAt {
#ifdef _WIN32
  // The variable that holds the home folder is chosen per platform at compile time.
  static constexpr const char* kName = "USERPROFILE";
#else
  static constexpr const char* kName = "HOME";
#endif
  // Empty when the variable was unset, in which case the destructor leaves the test's value in
  // place.
  std::optional<std::string> previous;
  explicit HomeAt(const std::string& home) {
    // The value is copied before set() runs, because changing the environment may invalidate the
    // pointer getenv returned.
    if (const char* p = std::getenv(kName)) previous = p;
    set(home);
  }
  ~HomeAt() {
    if (previous) set(*previous);
  }
  // Overwrites any current value; the POSIX call's last argument 1 requests that.
  static void set(const std::string& value) {
#ifdef _WIN32
    _putenv_s(kName, value.c_str());
#else
    setenv(kName, value.c_str(), 1);
#endif
  }
};

TEST(RecordFile, FolderFieldReadsAsTheStatusNamesIt) {
  const HomeAt home("/home/op");
  struct Case {
    std::optional<std::string> field;
    std::string text;
  };
  // No field or an empty field reads as ".". Only "~" alone or at the start of "~/" becomes the
  // home folder; "~op" and a "~" further in stay as written, and other paths pass through
  // untouched.
  const Case cases[] = {
      {std::nullopt, "."},
      {"", "."},
      {"~", "/home/op"},
      {"~/mesures", "/home/op/mesures"},
      {"~op/x", "~op/x"},  // only the user's own home folder
      {"a/~/b", "a/~/b"},
      {"/data/rec", "/data/rec"},
      {"..", ".."},
  };
  for (const auto& c : cases) EXPECT_EQ(record_folder_text(c.field), c.text) << c.field.value_or("<none>");
}

TEST(RecordFile, PathIsTheDeviceFolderAndTheDayFileAbsoluteAndNormalised) {
  // Relative record folders are resolved against the working directory, so expected paths are
  // built from it.
  const fs::path cwd = fs::current_path();
  struct Case {
    fs::path folder;
    std::string device;
    std::string day;
    fs::path expected;
  };
  // The folder is made absolute and normalised ("./" and "x/.." removed, trailing slash dropped).
  // The file is "<day>_<device>.csv" inside a folder named after the device's file-name-safe form.
  const Case cases[] = {
      {"/data/rec", "ESP32_A1", "20240517", "/data/rec/ESP32_A1/20240517_ESP32_A1.csv"},
      {"/data/rec/", "A", "20240101", "/data/rec/A/20240101_A.csv"},
      {"/data/./x/../rec", "A", "20240101", "/data/rec/A/20240101_A.csv"},
      {".", "A", "20240101", cwd / "A/20240101_A.csv"},
      {"rel", "A", "20240101", cwd / "rel/A/20240101_A.csv"},
      {"..", "A", "20240101", cwd.parent_path() / "A/20240101_A.csv"},
      // The file-name-safe form keeps every device folder directly inside the record folder.
      {"/r", "a/b", "20240101", "/r/a_b/20240101_a_b.csv"},
      {"/r", "..", "20240101", "/r/__/20240101___.csv"},
      {"/r", "../../etc", "20240101", "/r/.._.._etc/20240101_.._.._etc.csv"},
      {"/r", "a\\b", "20240101", "/r/a_b/20240101_a_b.csv"},
      {"/r", "x,y\"z", "20240101", "/r/x,y_z/20240101_x,y_z.csv"},
  };
  for (const auto& c : cases) EXPECT_EQ(record_path(c.folder, c.device, c.day), c.expected) << c.device;
}

TEST(RecordFile, PathWithoutDayTakesToday) {
  // The day is the local date in digits, the same form the explicit days above use.
  const std::string today = format_day_digits(local_now());
  EXPECT_EQ(record_path("/r", "A").filename(), today + "_A.csv");
}

TEST(RecordFile, HeaderOnlyIntoAMissingOrEmptyFile) {
  const test::RecordingFolders f;
  const std::string header = std::string(kRecordHeader) + std::string(kLineEnd);
  // Fixes the exact header text, so a change to the column set shows up here first.
  ASSERT_EQ(kRecordHeader,
            "t_meas,t_pc,ts_ms,freq_hz,nh3_kal_ppb,nh3_deriv_ppb,r2_raw_ohm,r2_kalman_corr_ohm,r2_deriv_corr_ohm,"
            "kal_a0,kal_a1,t_c,rh_pct,p_hpa,vbat,soc,deviceId");
  struct Case {
    const char* name;
    std::optional<std::string> before;  // no value: no file
    std::string after;
  };
  const Case cases[] = {
      {"missing", std::nullopt, header},
      {"empty", "", header},
      {"other", "x,y\n1,2\n", "x,y\n1,2\n"},
  };
  for (const auto& c : cases) {
    // Each case gets its own device folder, and the missing case never creates it, so
    // ensure_record_header must create the parent folders itself.
    const fs::path path = f.records / c.name / "20240517_dev.csv";
    if (c.before) {
      fs::create_directories(path.parent_path());
      test::write_bytes(path, *c.before);
    }
    ensure_record_header(path);
    EXPECT_EQ(read_text(path), c.after) << c.name;
  }
}

TEST(RecordFile, HeaderThatCannotBeWrittenThrows) {
  const test::RecordingFolders f;
  fs::create_directories(f.records);
  test::write_bytes(f.records / "plain", "x");
  // The device folder would have to sit below a plain file, so it cannot be created.
  EXPECT_ANY_THROW(ensure_record_header(f.records / "plain" / "dev" / "20240517_dev.csv"));
  fs::create_directories(f.records / "dir" / "20240517_dev.csv");  // a folder where the file goes
  EXPECT_ANY_THROW(ensure_record_header(f.records / "dir" / "20240517_dev.csv"));
}

// Succeeds when the folder is created, nested or not, or already exists. It fails when the path or
// one of its parents is a plain file.
TEST(RecordFile, FolderPreparedOnlyWhenItCanBeAFolder) {
  const test::RecordingFolders f;
  EXPECT_TRUE(prepare_record_folder(f.records / "a" / "b"));
  EXPECT_TRUE(prepare_record_folder(f.records / "a"));  // exists already
  test::write_bytes(f.records / "plain", "x");
  EXPECT_FALSE(prepare_record_folder(f.records / "plain"));
  EXPECT_FALSE(prepare_record_folder(f.records / "plain" / "below"));
}

}  // namespace
}  // namespace nh3::recording
