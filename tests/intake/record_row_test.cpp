#include <gtest/gtest.h>

#include <fstream>
#include <random>

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#endif

#include "support/temp_data_dir.h"
#include "ground/json.h"
#include "ground/platform.h"
#include "intake/broker_state.h"
#include "intake/measurement_clock.h"
#include "intake/record_row.h"
#include "journal/format.h"
#include "journal/reader.h"
#include "journal/store.h"
#include "support/tables.h"

namespace nh3 {
namespace {

using namespace nh3::ground;
using namespace nh3::journal;
using namespace nh3::intake;

namespace fs = std::filesystem;

class JournalWriter : public ::testing::Test {
 protected:
  test::TempDataDir data;

  static std::string content(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static std::string header() { return std::string(kLiveHeader) + std::string(kLineEnd); }
};

TEST_F(JournalWriter, HeaderOnlyForMissingOrEmptyJournals) {
  const JsonValue record = parse_json(R"({"deviceId":"a","ts_ms":1})");
  journal_record(data.dir, record, "tcp");
  journal_record(data.dir, record, "ws");
  const std::string text = content(data.dir / "live_a.csv");
  EXPECT_EQ(text.rfind(header(), 0), 0u);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
  EXPECT_NE(text.find(",a,ws" + std::string(kLineEnd)), std::string::npos);

  std::ofstream(data.dir / "live_b.csv").close();  // empty: gets the header
  std::ofstream(data.dir / "live_c.csv") << "t_pc,ts_ms,deviceId" << kLineEnd;  // older layout: kept
  journal_record(data.dir, parse_json(R"({"deviceId":"b"})"), "tcp");
  journal_record(data.dir, parse_json(R"({"deviceId":"c"})"), "tcp");
  EXPECT_EQ(content(data.dir / "live_b.csv").rfind(header(), 0), 0u);
  const std::string older = content(data.dir / "live_c.csv");
  EXPECT_EQ(older.rfind("t_pc,ts_ms,deviceId" + std::string(kLineEnd), 0), 0u);
  EXPECT_EQ(older.find("t_pc,t_meas"), std::string::npos);
}

TEST_F(JournalWriter, FailuresLeaveBeforeAnythingIsWrittenOrStamped) {
  EXPECT_THROW(journal_record(data.dir, parse_json("[1]"), "tcp"), std::invalid_argument);
  fs::create_directory(data.dir / "live_dir.csv");  // the journal's name is taken by a folder
  EXPECT_ANY_THROW(journal_record(data.dir, parse_json(R"({"deviceId":"dir"})"), "tcp"));
  journal_record(data.dir, parse_json(R"({"deviceId":"clock","ts_ms":0})"), "tcp");
  reset_broker_state_for_tests();
  EXPECT_THROW(journal_record(data.dir, parse_json(R"({"deviceId":"clock","ts_ms":4000000000000000000})"), "tcp"),
               std::range_error);
  EXPECT_EQ(std::count(std::istreambuf_iterator<char>(std::ifstream(data.dir / "live_clock.csv").rdbuf()), {}, '\n'), 2);
  EXPECT_EQ(broker_status_text(), "Broker: WS=0 clients, TCP=0 clients, aucune donnée réseau");
  EXPECT_EQ(age_of_last_nh3(), std::nullopt);
}

// The journal's fields as texts: its bytes under a header whose names the reader types as text.
tables::DeviceTable journal_as_texts(const fs::path& journal, const fs::path& copy) {
  std::ifstream in(journal, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), {}};
  const std::string header(kLiveHeader);
  EXPECT_EQ(bytes.rfind(header, 0), 0u);
  std::string text_header;
  for (std::size_t start = 0; start != std::string::npos;) {
    const std::size_t comma = header.find(',', start);
    text_header += (start ? ",text_" : "text_") + header.substr(start, comma - start);
    start = comma == std::string::npos ? comma : comma + 1;
  }
  test::write_bytes(copy, text_header + bytes.substr(header.size()));
  return read_journal(copy);
}

JsonValue leaf(JsonValue::Kind kind, std::string text) {
  JsonValue value;
  value.kind = kind;
  value.text = std::move(text);
  return value;
}

// Text values that used to forge rows, break them or stop every later read: each record gives
// exactly one row whose fields read back as the board sent them, and the journal stays readable.
TEST_F(JournalWriter, TextValuesCannotForgeOrBreakRows) {
  std::vector<std::string> values = {"x\n2099-01-01T00:00:00.000,1,2,3", "\"starts with a quote", "lone CR\r",
                                     "a,b", "\r\n", std::string(1 << 20, '"')};
  const std::string alphabet = ",\"\r\na";
  for (char a : alphabet) {
    values.push_back(std::string(1, a));
    for (char b : alphabet) {
      values.push_back(std::string{a, b});
      for (char c : alphabet) values.push_back(std::string{a, b, c});
    }
  }
  const std::string device_ids[] = {"lab,1", "\"q\",x", "plain"};
  std::size_t written = 0;
  for (const std::string& id : device_ids) {
    const std::string safe = file_name_safe(id);
    const fs::path journal = data / path_from_utf8(live_file_name(id));
    for (std::size_t i = 0; i < values.size(); ++i) {
      JsonValue record;
      record.kind = JsonValue::Kind::object;
      record.members = {{"deviceId", leaf(JsonValue::Kind::string, id)},
                        {"ts_ms", leaf(JsonValue::Kind::number, std::to_string(i))},
                        {"t_c", leaf(JsonValue::Kind::string, values[i])}};
      journal_record(data.dir, record, "tcp");
      ++written;
      // Readable after each record, with exactly one row more.
      const tables::DeviceTable table = read_journal(journal);
      ASSERT_EQ(table.rows(), i + 1) << "after value " << i << " of " << id;
      ASSERT_TRUE(table.text("deviceId"));
      EXPECT_EQ((*table.text("deviceId"))[i], safe);
    }
    const tables::DeviceTable texts = journal_as_texts(journal, data / "copy.csv");
    ASSERT_EQ(texts.rows(), values.size());
    const tables::TextColumn* t_c = texts.text("text_t_c");
    const tables::TextColumn* ts_ms = texts.text("text_ts_ms");
    const tables::TextColumn* src = texts.text("text_src");
    ASSERT_TRUE(t_c && ts_ms && src);
    for (std::size_t i = 0; i < values.size(); ++i) {
      EXPECT_EQ((*t_c)[i], values[i]) << "value " << i << " of " << id;
      EXPECT_EQ((*ts_ms)[i], std::to_string(i));
      EXPECT_EQ((*src)[i], "tcp");
    }
  }
  EXPECT_GT(written, 0u);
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
  const fs::path path = data.dir / "live_dev.csv";
  const std::string row = "2024-05-17T10:00:00.000,2024-05-17T10:00:00.000,2,,,,,,,,,,,,,,dev,tcp" + std::string(kLineEnd);
  for (std::size_t room : {std::size_t{0}, std::size_t{10}, row.size() - 1}) {
    fs::remove(path);
    journal_record(data.dir, parse_json(R"({"deviceId":"dev","ts_ms":1})"), "tcp");
    const std::string before = content(path);
    {
      FileSizeLimit full(before.size() + room);
      EXPECT_FALSE(append_with_retries(path, row)) << room;
    }
    EXPECT_EQ(content(path), before) << room;
    journal_record(data.dir, parse_json(R"({"deviceId":"dev","ts_ms":3})"), "tcp");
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
      EXPECT_ANY_THROW(journal_record(data.dir, parse_json(R"({"deviceId":"dev","ts_ms":1})"), "tcp")) << room;
    }
    EXPECT_EQ(fs::exists(path) ? fs::file_size(path) : 0u, 0u) << room;
    journal_record(data.dir, parse_json(R"({"deviceId":"dev","ts_ms":1})"), "tcp");
    EXPECT_EQ(content(path).rfind(header(), 0), 0u) << room;
  }
}
#endif

TEST(JournalRow, ColumnsInHeaderOrderWithFallbacks) {
  const JsonValue record = parse_json(R"({"k_a0":0.5,"kal_a1":null,"k_a1":2,"soc":80})");
  EXPECT_EQ(build_live_row("dev", "T1", "T2", "ws", record),
            "T1,T2,,,,,,0.5,,,,,,,,80,dev,ws" + std::string(kLineEnd));
}

}  // namespace
}  // namespace nh3
