#include <gtest/gtest.h>

#include <fstream>
#include <random>

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#endif

#include "app/config.h"
#include "app/file_append.h"
#include "app/platform.h"
#include "app/state.h"
#include "intake/journal_writer.h"
#include "intake/json.h"
#include "intake/measurement_clock.h"

namespace nh3 {
namespace {

namespace fs = std::filesystem;

class JournalWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    DATA_DIR = fs::temp_directory_path() / ("nh3-journal-" + std::to_string(std::random_device{}()));
    fs::create_directories(DATA_DIR);
    clear_anchors_for_tests();
    reset_runtime_state_for_tests();
  }
  void TearDown() override { fs::remove_all(DATA_DIR); }

  static std::string content(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static std::string header() { return std::string(LIVE_HEADER) + std::string(LINE_END); }
};

TEST_F(JournalWriter, HeaderOnlyForMissingOrEmptyJournals) {
  const JsonValue record = parse_json(R"({"deviceId":"a","ts_ms":1})");
  _write_from_network(record, "tcp");
  _write_from_network(record, "ws");
  const std::string text = content(DATA_DIR / "live_a.csv");
  EXPECT_EQ(text.rfind(header(), 0), 0u);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
  EXPECT_NE(text.find(",a,ws" + std::string(LINE_END)), std::string::npos);

  std::ofstream(DATA_DIR / "live_b.csv").close();  // empty: gets the header
  std::ofstream(DATA_DIR / "live_c.csv") << "t_pc,ts_ms,deviceId" << LINE_END;  // older layout: kept
  _write_from_network(parse_json(R"({"deviceId":"b"})"), "tcp");
  _write_from_network(parse_json(R"({"deviceId":"c"})"), "tcp");
  EXPECT_EQ(content(DATA_DIR / "live_b.csv").rfind(header(), 0), 0u);
  const std::string older = content(DATA_DIR / "live_c.csv");
  EXPECT_EQ(older.rfind("t_pc,ts_ms,deviceId" + std::string(LINE_END), 0), 0u);
  EXPECT_EQ(older.find("t_pc,t_meas"), std::string::npos);
}

TEST_F(JournalWriter, FailuresLeaveBeforeAnythingIsWrittenOrStamped) {
  EXPECT_THROW(_write_from_network(parse_json("[1]"), "tcp"), std::invalid_argument);
  fs::create_directory(DATA_DIR / "live_dir.csv");  // the journal's name is taken by a folder
  EXPECT_ANY_THROW(_write_from_network(parse_json(R"({"deviceId":"dir"})"), "tcp"));
  _write_from_network(parse_json(R"({"deviceId":"clock","ts_ms":0})"), "tcp");
  reset_runtime_state_for_tests();
  EXPECT_THROW(_write_from_network(parse_json(R"({"deviceId":"clock","ts_ms":4000000000000000000})"), "tcp"),
               std::range_error);
  EXPECT_EQ(std::count(std::istreambuf_iterator<char>(std::ifstream(DATA_DIR / "live_clock.csv").rdbuf()), {}, '\n'), 2);
  EXPECT_EQ(_get_broker_status(), "Broker: WS=0 clients, TCP=0 clients, aucune donnée réseau");
  EXPECT_EQ(_age_last_nh3(), std::nullopt);
}

#ifndef _WIN32
// A file system that is full once a file reaches a given size: the process's file size limit
// makes the write that crosses it short and the next one fail, as a full disk does.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(std::uintmax_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    saved_handler_ = std::signal(SIGXFSZ, SIG_IGN);  // the write fails instead of ending the process
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, saved_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*saved_handler_)(int) = SIG_DFL;
};

// A row that does not fit whole is not reported written and leaves the journal as it was, so
// the next row starts on a line of its own; a header that does not fit leaves no part behind.
TEST_F(JournalWriter, FullDiskLeavesNoPartOfARow) {
  const fs::path path = DATA_DIR / "live_dev.csv";
  const std::string row = "2024-05-17T10:00:00.000,2024-05-17T10:00:00.000,2,,,,,,,,,,,,,,dev,tcp" + std::string(LINE_END);
  for (std::size_t room : {std::size_t{0}, std::size_t{10}, row.size() - 1}) {
    fs::remove(path);
    _write_from_network(parse_json(R"({"deviceId":"dev","ts_ms":1})"), "tcp");
    const std::string before = content(path);
    {
      FileSizeLimit full(before.size() + room);
      EXPECT_FALSE(append_with_retries(path, row)) << room;
    }
    EXPECT_EQ(content(path), before) << room;
    _write_from_network(parse_json(R"({"deviceId":"dev","ts_ms":3})"), "tcp");
    const std::string after = content(path);
    ASSERT_EQ(after.rfind(before, 0), 0u) << room;
    const std::string added = after.substr(before.size());
    EXPECT_EQ(std::count(added.begin(), added.end(), ','), 17) << room;
    EXPECT_NE(added.find(",3,"), std::string::npos) << room;
  }

  for (std::size_t room : {std::size_t{0}, std::size_t{20}}) {
    fs::remove(path);
    {
      FileSizeLimit full(room);
      EXPECT_ANY_THROW(_write_from_network(parse_json(R"({"deviceId":"dev","ts_ms":1})"), "tcp")) << room;
    }
    std::error_code ec;
    EXPECT_EQ(fs::exists(path) ? fs::file_size(path) : 0u, 0u) << room;
    _write_from_network(parse_json(R"({"deviceId":"dev","ts_ms":1})"), "tcp");
    EXPECT_EQ(content(path).rfind(header(), 0), 0u) << room;
  }
}
#endif

TEST(JournalRow, ColumnsInHeaderOrderWithFallbacks) {
  const JsonValue record = parse_json(R"({"k_a0":0.5,"kal_a1":null,"k_a1":2,"soc":80})");
  EXPECT_EQ(build_live_row("dev", "T1", "T2", "ws", record),
            "T1,T2,,,,,,0.5,,,,,,,,80,dev,ws" + std::string(LINE_END));
}

}  // namespace
}  // namespace nh3
