// The one row writer: which fields it quotes, and that the journal reader reads every field of
// its rows back as it was given, whatever the text holds.
#include <gtest/gtest.h>

#include "ground/platform.h"
#include "journal/csv_row.h"
#include "support/tables.h"

namespace nh3 {
namespace {

using namespace nh3::ground;
using namespace nh3::tables;
using namespace nh3::journal;

std::string row_of(const std::vector<std::string>& fields) {
  std::string out;
  RowWriter writer(out);
  for (const auto& field : fields) writer.field(field);
  writer.end_row();
  return out;
}

TEST(RowWriter, QuotesOnlyFieldsThatNeedIt) {
  const std::string end(kLineEnd);
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"2024-05-17T10:00:00.000", "21.5", "-inf", "", "lab_1", "tcp"}, "2024-05-17T10:00:00.000,21.5,-inf,,lab_1,tcp"},
      {{"a,b"}, "\"a,b\""},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
      {{"\"", "x"}, "\"\"\"\",x"},
      {{"line\nbreak"}, "\"line\nbreak\""},
      {{"cr\r"}, "\"cr\r\""},  // a lone CR at the end stays inside the field
      {{"\r\n"}, "\"\r\n\""},
      {{" spaced ", "tab\t", "é,ü"}, " spaced ,tab\t,\"é,ü\""},  // spaces and tabs alone need no quotes
      {{"", ""}, ","},
  };
  for (const auto& [fields, expected] : cases)
    EXPECT_EQ(row_of(fields), expected + end) << ::testing::PrintToString(fields);
  std::string two_rows;
  RowWriter writer(two_rows);
  writer.field("a");
  writer.end_row();
  writer.field("b");
  writer.field("c");
  writer.end_row();
  EXPECT_EQ(two_rows, "a" + end + "b,c" + end) << "a new row starts without a separator";
}

TEST(RowWriter, ReaderGivesEveryFieldBack) {
  const std::vector<std::string> texts = {
      "plain", "a,b", "\"", "\"\"", "\"starts with a quote", "ends with a quote\"", "x\n2099-01-01T00:00:00.000,1,2",
      "cr\r", "\rcr", "crlf\r\n", "\n", ",,,", "\",\n\r\"", "mixed \"q\", comma\r\nand lines\n", std::string(1 << 20, '"'),
  };
  test::TempDataDir data;
  const auto path = data / "live_round.csv";
  std::string bytes = row_of({"first", "text", "last"});
  for (const auto& text : texts) bytes += row_of({"before", text, "after"});
  test::write_bytes(path, bytes);
  const DeviceTable table = read_journal(path);
  ASSERT_EQ(table.rows(), texts.size());
  const TextColumn* first = table.text("first");
  const TextColumn* middle = table.text("text");
  const TextColumn* last = table.text("last");
  ASSERT_TRUE(first && middle && last);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ((*first)[i], "before");
    EXPECT_EQ((*middle)[i], texts[i]) << "row " << i;
    EXPECT_EQ((*last)[i], "after");
  }
}

}  // namespace
}  // namespace nh3
