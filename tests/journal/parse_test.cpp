// Journal bytes to tables: the CSV rules of the reader, typed columns, and damaged journals.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "support/tables.h"
#include "intake/record_row.h"
#include "journal/format.h"
#include "journal/parse.h"
#include "journal/scan.h"

namespace nh3 {
namespace {

using namespace nh3::ground;
using namespace nh3::tables;
using namespace nh3::journal;

using test::column_cells;
using test::TempDataDir;

// The table a whole read of these bytes gives, or none when the read fails.
std::optional<DeviceTable> read_bytes(const std::string& bytes, std::size_t keep = kMaxPoints) {
  TempDataDir data;
  const auto path = data.dir / "live_x.csv";
  test::write_bytes(path, bytes);
  auto scan = scan_journal(path, nullptr, keep);
  if (!scan) return std::nullopt;
  return combine_scan(nullptr, std::move(*scan), keep)->table;
}

struct CsvCase {
  const char* what;
  std::string bytes;
  std::vector<std::string> names;
  std::vector<std::vector<std::string>> columns;  // cells of each named column, as column_cells gives them
};

TEST(JournalCsv, ReadRules) {
  const CsvCase cases[] = {
      {"plain rows", "a,b\nx,1\ny,2\n", {"a", "b"}, {{"\"x\"", "\"y\""}, {"\"1\"", "\"2\""}}},
      {"quoted fields", "a,b\n\"x,1\",\"he said \"\"hi\"\"\"\n", {"a", "b"}, {{"\"x,1\""}, {"\"he said \"hi\"\""}}},
      {"quoted line break is one row", "a,b\n\"two\nlines\",z\nq,r\n", {"a", "b"},
       {{"\"two\nlines\"", "\"q\""}, {"\"z\"", "\"r\""}}},
      {"text after a closing quote joins", "a\n\"ab\"cd\n", {"a"}, {{"\"abcd\""}}},
      {"quote inside a field is a character", "a,b\nx\"y,z\n", {"a", "b"}, {{"\"x\"y\""}, {"\"z\""}}},
      {"blank lines ignored", "\n\na,b\n\n  \t\nx,1\n\r\n\ny,2\n \n", {"a", "b"},
       {{"\"x\"", "\"y\""}, {"\"1\"", "\"2\""}}},
      {"CR LF and CR line ends", "a,b\r\nx,1\r\ny,2\rz,3", {"a", "b"},
       {{"\"x\"", "\"y\"", "\"z\""}, {"\"1\"", "\"2\"", "\"3\""}}},
      {"too many fields skipped", "a,b\nx,1\nbad,2,3\ny,2\n\"q\",\"1,\"\n\"q\",\"1,\",\"\"\n", {"a", "b"},
       {{"\"x\"", "\"y\"", "\"q\""}, {"\"1\"", "\"2\"", "\"1,\""}}},
      {"short lines filled", "a,b,c\nx\ny,2\n", {"a", "b", "c"},
       {{"\"x\"", "\"y\""}, {"\"\"", "\"2\""}, {"\"\"", "\"\""}}},
      {"last line without line end", "a,b\nx,1\ny,2", {"a", "b"}, {{"\"x\"", "\"y\""}, {"\"1\"", "\"2\""}}},
      {"byte-order mark skipped", "\xEF\xBB\xBF" "a,b\nx,1\n", {"a", "b"}, {{"\"x\""}, {"\"1\""}}},
      {"repeated names renamed", "a,a,a.1,a\n1,2,3,4\n", {"a", "a.1", "a.1.1", "a.2"},
       {{"\"1\""}, {"\"2\""}, {"\"3\""}, {"\"4\""}}},
      {"header only", "t_pc,ts_ms\n", {"t_pc", "ts_ms"}, {{}, {}}},
      {"header without line end", "t_pc,ts_ms", {"t_pc", "ts_ms"}, {{}, {}}},
      {"spaces kept in texts", "a\n x \n", {"a"}, {{"\" x \""}}},
      {"NUL byte is a character", std::string("a\nx\0y\n", 6), {"a"}, {{std::string("\"x\0y\"", 5)}}},
      {"UTF-8 texts", "a\nCapteur é ✓ 😀\n", {"a"}, {{"\"Capteur é ✓ 😀\""}}},
      {"typed columns",
       "t_pc,t_meas,ts_ms,src\n2024-05-17T14:03:07.250,2024-05-17 14:03:08,1500,tcp\nbad,,abc,\n",
       {"t_pc", "t_meas", "ts_ms", "src"},
       {{"2024-05-17T14:03:07.250", "<no time>"},
        {"2024-05-17T14:03:08.000", "<no time>"},
        {"1500", "nan"},
        {"\"tcp\"", "\"\""}}},
      {"quoted numbers and times", "t_pc,kal_a0\n\"2024-05-17T14:03:07.250\",\" 1e-05 \"\n", {"t_pc", "kal_a0"},
       {{"2024-05-17T14:03:07.250"}, {"1.0000000000000001e-05"}}},
      {"writer's text forms", "freq_hz,vbat,soc,kal_a1,t_c\n21.5,3.0,nan,inf,-inf\n1e-05,1.5e+16,True,,-0.0\n",
       {"freq_hz", "vbat", "soc", "kal_a1", "t_c"},
       {{"21.5", "1.0000000000000001e-05"}, {"3", "15000000000000000"}, {"nan", "nan"}, {"inf", "nan"},
        {"-inf", "-0"}}},
  };
  for (const auto& c : cases) {
    const auto table = read_bytes(c.bytes);
    ASSERT_TRUE(table) << c.what;
    EXPECT_EQ(table->column_names(), c.names) << c.what;
    for (std::size_t i = 0; i < c.names.size(); ++i)
      EXPECT_EQ(column_cells(*table, c.names[i]), c.columns[i]) << c.what << ", column " << c.names[i];
  }
}

TEST(JournalCsv, ReadsThatFail) {
  const std::pair<const char*, std::string> cases[] = {
      {"empty file", ""},
      {"blank lines only", "\n\r\n  \n"},
      {"invalid UTF-8 in a row", "a,b\nx,\xFF\n"},
      {"invalid UTF-8 in a skipped line", "a\nx,\xC3\x28\n"},
      {"invalid UTF-8 in the header", "a\xC0\xAF\nx\n"},
      {"surrogate encoded in UTF-8", "a\n\xED\xA0\x80\n"},
      {"cut UTF-8 sequence at the end", "a\nx\xE2\x9C"},
      {"quote that never closes", "a,b\nx,\"open\ny,2\n"},
      {"quote open in the header", "\"a,b\nx,1\n"},
      {"cut byte-order mark", "\xEF\xBB"},
  };
  for (const auto& [what, bytes] : cases) EXPECT_FALSE(read_bytes(bytes)) << what;
}

TEST(JournalCsv, KeepsOnlyTheLastRows) {
  std::string bytes = "ts_ms\n";
  for (int i = 0; i < 1000; ++i) bytes += std::to_string(i) + "\n";
  const auto table = read_bytes(bytes, 7);
  ASSERT_TRUE(table);
  EXPECT_EQ(column_cells(*table, "ts_ms"),
            (std::vector<std::string>{"993", "994", "995", "996", "997", "998", "999"}));
}

TEST(JournalCsv, DamagedJournalsGiveRowsOrFailNeverCrash) {
  std::mt19937_64 rng(3);
  std::string garbage(1 << 20, '\0');
  for (auto& c : garbage) c = static_cast<char>(rng());
  std::string long_line = std::string(kLiveHeader) + "\n" + std::string(1 << 20, '7') + "\n2024-05-17T14:03:07.250\n";
  std::string wide = "c0";
  for (int i = 1; i < 10000; ++i) wide += ",c" + std::to_string(i);
  wide += "\n";
  for (int r = 0; r < 3; ++r) {
    for (int i = 0; i < 10000; ++i) wide += (i ? "," : "") + std::to_string(i * r);
    wide += "\n";
  }
  std::string ascii_garbage = "t_pc,ts_ms,src\n";
  for (int i = 0; i < 200000; ++i) ascii_garbage += "\",\n\r 0123456789.eE-+T:abc"[rng() % 26];

  EXPECT_FALSE(read_bytes(garbage));  // random bytes are not UTF-8
  const auto one_field = read_bytes(long_line);
  ASSERT_TRUE(one_field);
  EXPECT_EQ(one_field->rows(), 2u);
  EXPECT_EQ(column_cells(*one_field, "t_pc"), (std::vector<std::string>{"<no time>", "2024-05-17T14:03:07.250"}));
  const auto wide_table = read_bytes(wide);
  ASSERT_TRUE(wide_table);
  EXPECT_EQ(wide_table->columns().size(), 10000u);
  EXPECT_EQ(wide_table->rows(), 3u);
  EXPECT_EQ(column_cells(*wide_table, "c9999").back(), "\"19998\"");
  const auto mixed = read_bytes(ascii_garbage);  // quotes at random: may fail, must not crash
  if (mixed) {
    EXPECT_EQ(mixed->columns().size(), 3u);
  }
}

}  // namespace
}  // namespace nh3
