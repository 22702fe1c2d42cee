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
  // Every read writes the bytes to a fresh temp dir, so no state from earlier reads is kept.
  TempDataDir data;
  const auto path = data.dir / "live_x.csv";
  test::write_bytes(path, bytes);
  auto scan = scan_journal(path, nullptr, keep);
  // A failed scan gives no table; otherwise combine_scan builds the table keeping at most keep
  // rows.
  if (!scan) return std::nullopt;
  return combine_scan(nullptr, std::move(*scan), keep)->table;
}

struct CsvCase {
  const char* what;
  std::string bytes;
  std::vector<std::string> names;
  // column_cells shows texts in double quotes, numbers plain, times in ISO form with milliseconds,
  // a missing time as "<no time>" and a missing number as "nan".
  std::vector<std::vector<std::string>> columns;  // cells of each named column, as column_cells gives them
};

// The bytes read as a table with exactly the case's columns and cells.
void expect_read(const CsvCase& c) {
  const auto table = read_bytes(c.bytes);
  ASSERT_TRUE(table) << c.what;
  EXPECT_EQ(table->column_names(), c.names) << c.what;
  for (std::size_t i = 0; i < c.names.size(); ++i)
    EXPECT_EQ(column_cells(*table, c.names[i]), c.columns[i]) << c.what << ", column " << c.names[i];
}

// Each case gives the expected column names in order and every column's cells.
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
  for (const auto& c : cases) expect_read(c);
}

// A read fails on any of these: no header at all, invalid or cut UTF-8 anywhere (even in a line
// that would be skipped), a quote left open in the header, or a cut byte-order mark.
TEST(JournalCsv, ReadsThatFail) {
  const std::pair<const char*, std::string> cases[] = {
      {"empty file", ""},
      {"blank lines only", "\n\r\n  \n"},
      {"invalid UTF-8 in a row", "a,b\nx,\xFF\n"},
      {"invalid UTF-8 in a skipped line", "a\nx,\xC3\x28\n"},
      {"invalid UTF-8 in the header", "a\xC0\xAF\nx\n"},
      {"surrogate encoded in UTF-8", "a\n\xED\xA0\x80\n"},
      {"cut UTF-8 sequence at the end", "a\nx\xE2\x9C"},
      {"quote open in the header", "\"a,b\nx,1\n"},
      {"cut byte-order mark", "\xEF\xBB"},
  };
  for (const auto& [what, bytes] : cases) EXPECT_FALSE(read_bytes(bytes)) << what;
}

// Older writers left a text that began with a quote unquoted: such a stray quote costs the line
// where it stands, never the rest of the journal.
TEST(JournalCsv, StrayQuoteCostsItsLineOnly) {
  const CsvCase cases[] = {
      {"never closes", "a,b\nx,1\ny,\"open\nz,3\nw,4\n", {"a", "b"},
       {{"\"x\"", "\"z\"", "\"w\""}, {"\"1\"", "\"3\"", "\"4\""}}},
      {"in a numeric column", "ts_ms,src\n1,tcp\n\"x,tcp\n3,ws\n", {"ts_ms", "src"},
       {{"1", "3"}, {"\"tcp\"", "\"ws\""}}},
      {"on the last line, without line end", "a,b\nx,1\ny,\"open", {"a", "b"}, {{"\"x\""}, {"\"1\""}}},
      {"on the last line, with line end", "a,b\nx,1\ny,\"open\n", {"a", "b"}, {{"\"x\""}, {"\"1\""}}},
      {"with CR LF line ends", "a,b\r\nx,\"open\r\ny,2\r\n", {"a", "b"}, {{"\"y\""}, {"\"2\""}}},
      {"two damaged lines far apart", "a,b\nx,\"p\nk,1\nl,2\nm,\"q\nz,3\n", {"a", "b"},
       {{"\"k\"", "\"l\"", "\"z\""}, {"\"1\"", "\"2\"", "\"3\""}}},
      {"closed by a later quoted field", "a,b\nx,\"p\nk,1\n\"c,d\",2\n", {"a", "b"},
       {{"\"k\"", "\"c,d\""}, {"\"1\"", "\"2\""}}},
      {"in a field past the header's", "a\nx\nq,\"y\nw\n", {"a"}, {{"\"x\"", "\"w\""}}},
      {"a field over lines that closes at a field end is meant", "a,b\nx,\"two\nlines\"\ny,2\n", {"a", "b"},
       {{"\"x\"", "\"y\""}, {"\"two\nlines\"", "\"2\""}}},
  };
  for (const auto& c : cases) expect_read(c);
  // No meant field is that long: a quote closed at a field end only beyond the bound is stray too.
  std::string far = "a,b\nx,\"p\n";
  while (far.size() <= kMaxQuotedFieldBytes) far += "k,1\n";
  far += "w,end\"\n";
  // With keep 3, only the last three rows remain: two "k,1" lines and the "w" line.
  const auto table = read_bytes(far, 3);
  ASSERT_TRUE(table);
  EXPECT_EQ(column_cells(*table, "a"), (std::vector<std::string>{"\"k\"", "\"k\"", "\"w\""}));
  // In the last row the closing quote follows text, so it stays as a character: end".
  EXPECT_EQ(column_cells(*table, "b"), (std::vector<std::string>{"\"1\"", "\"1\"", "\"end\"\""}));
}

// A header of thousands of fields, all of one name: the names stay unique, only the first
// kMaxJournalColumns columns are kept, and rows may still hold as many fields as the header.
TEST(JournalCsv, WideHeaderKeepsItsFirstColumns) {
  const std::size_t fields = 4001;
  // 4000 commas make a header of 4001 empty names.
  std::string bytes(fields - 1, ',');
  std::string row_of_header_width, row_one_wider;
  for (std::size_t i = 0; i < fields; ++i) row_of_header_width += (i ? "," : "") + std::to_string(i);
  row_one_wider = row_of_header_width + ",x";
  // The row of header width is kept, the row one field wider is skipped, and the short "7" row is
  // filled with empty cells.
  bytes += "\n" + row_of_header_width + "\n" + row_one_wider + "\n7\n";
  const auto table = read_bytes(bytes);
  ASSERT_TRUE(table);
  std::vector<std::string> names{""};
  // Empty names are made unique as "", ".1", ".2" and so on, up to kMaxJournalColumns - 1.
  for (std::size_t k = 1; k < kMaxJournalColumns; ++k) names.push_back("." + std::to_string(k));
  EXPECT_EQ(table->column_names(), names);
  EXPECT_EQ(column_cells(*table, ""), (std::vector<std::string>{"\"0\"", "\"7\""}));
  EXPECT_EQ(column_cells(*table, names.back()),
            (std::vector<std::string>{"\"" + std::to_string(kMaxJournalColumns - 1) + "\"", "\"\""}));
}

// However many distinct texts a journal holds, its text columns keep a dictionary bounded by the
// rows kept, whether the texts are in rows kept, in rows dropped long ago or in skipped lines.
TEST(JournalCsv, TextDictionariesStayBounded) {
  const std::size_t keep = 10;
  const std::size_t lines = 50000;
  struct DictionaryCase {
    const char* what;
    std::string bytes;
    std::vector<std::string> src;  // the cells of the rows kept
  };
  // With 50000 lines, distinct gives every row its own src text. skipped gives every line a third
  // field, so all 50000 lines are skipped before ten "1,kept" rows.
  std::string distinct = "ts_ms,src\n", skipped = "ts_ms,src\n";
  for (std::size_t i = 0; i < lines; ++i) {
    distinct += std::to_string(i) + ",text-" + std::to_string(i) + "\n";
    skipped += std::to_string(i) + ",text-" + std::to_string(i) + ",extra\n";
  }
  std::vector<std::string> last;
  for (std::size_t i = lines - keep; i < lines; ++i) last.push_back("\"text-" + std::to_string(i) + "\"");
  for (std::size_t i = 0; i < keep; ++i) skipped += "1,kept\n";
  const DictionaryCase cases[] = {
      {"a distinct text in every row", distinct, last},
      {"distinct texts in skipped lines", skipped, std::vector<std::string>(keep, "\"kept\"")},
  };
  for (const auto& c : cases) {
    const auto table = read_bytes(c.bytes, keep);
    ASSERT_TRUE(table) << c.what;
    EXPECT_EQ(column_cells(*table, "src"), c.src) << c.what;
    const TextColumn* src = table->text("src");
    ASSERT_TRUE(src) << c.what;
    // The bound does not grow with the 50000 texts read: 4 * 10 + 2048 = 2088 entries at most.
    EXPECT_LE(src->dictionary->size(), 4 * keep + 2048) << c.what;
  }
}

TEST(JournalCsv, KeepsOnlyTheLastRows) {
  std::string bytes = "ts_ms\n";
  for (int i = 0; i < 1000; ++i) bytes += std::to_string(i) + "\n";
  // With keep 7, only the last seven of 1000 rows remain.
  const auto table = read_bytes(bytes, 7);
  ASSERT_TRUE(table);
  EXPECT_EQ(column_cells(*table, "ts_ms"),
            (std::vector<std::string>{"993", "994", "995", "996", "997", "998", "999"}));
}

TEST(JournalCsv, DamagedJournalsGiveRowsOrFailNeverCrash) {
  std::mt19937_64 rng(3);
  std::string garbage(1 << 20, '\0');
  for (auto& c : garbage) c = static_cast<char>(rng());
  // A data line of 1 MiB of digits lands in the first column, t_pc, where it is no time; the short
  // time line after it is read normally.
  std::string long_line = std::string(kLiveHeader) + "\n" + std::string(1 << 20, '7') + "\n2024-05-17T14:03:07.250\n";
  std::string wide = "c0";
  for (int i = 1; i < 10000; ++i) wide += ",c" + std::to_string(i);
  wide += "\n";
  for (int r = 0; r < 3; ++r) {
    // Row r holds i * r in column i, so the last kept column's third row holds 2 *
    // (kMaxJournalColumns - 1).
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
  // Only the first kMaxJournalColumns of the 10000 header fields become columns.
  EXPECT_EQ(wide_table->columns().size(), kMaxJournalColumns);
  EXPECT_EQ(wide_table->rows(), 3u);
  const std::string last_kept = "c" + std::to_string(kMaxJournalColumns - 1);
  EXPECT_EQ(column_cells(*wide_table, last_kept).back(), "\"" + std::to_string(2 * (kMaxJournalColumns - 1)) + "\"");
  const auto mixed = read_bytes(ascii_garbage);  // quotes at random: may fail, must not crash
  if (mixed) {
    // If the read succeeds, the three header names give exactly three columns.
    EXPECT_EQ(mixed->columns().size(), 3u);
  }
}

}  // namespace
}  // namespace nh3
