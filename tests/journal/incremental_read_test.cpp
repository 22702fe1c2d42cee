// Re-reads that parse only appended bytes must give exactly what a fresh read of the whole file
// gives, through appends of every kind (unended last lines included), rewrites, truncations and
// failing reads; and the cache must stay bounded however long the journal grows.
#include <gtest/gtest.h>

#include <random>

#include "support/tables.h"
#include "journal/scan.h"
#include "journal/reader.h"

namespace nh3 {
namespace {

using namespace nh3::ground;
using namespace nh3::tables;
using namespace nh3::journal;

namespace fs = std::filesystem;
using test::same_table;
using test::TempDataDir;
using test::write_bytes;

const char* const kHeaders[] = {"t_pc,t_meas,ts_ms,src,x\n", "t_pc,ts_ms,r2_ohm\r\n", "\xEF\xBB\xBFts_ms,\"src\"\n"};

std::string random_row(std::mt19937_64& rng, std::size_t& counter) {
  const std::string t = "2024-05-17T10:" + std::to_string(10 + rng() % 50) + ":0" + std::to_string(rng() % 10) + ".250";
  std::string row = t + "," + (rng() % 9 ? t : "") + "," + std::to_string(counter++) + ",tcp,";
  switch (rng() % 12) {
    case 0: row += "\"quoted, with comma\""; break;
    case 1: row += "\"two\nlines\""; break;
    case 2: row += "é✓"; break;
    case 3: row += "extra,field"; break;  // a line with too many fields (for the first header)
    default: row += std::to_string(rng() % 1000) + "." + std::to_string(rng() % 100);
  }
  static const char* const ends[] = {"\n", "\r\n", "\r", "\n\n", "\n  \n"};
  return row + ends[rng() % 5];
}

// One change to the journal's bytes.
std::string next_content(std::mt19937_64& rng, const std::string& now, std::size_t& counter) {
  std::string rows;
  const auto op = rng() % 100;
  if (op < 45) {  // whole rows
    for (auto k = rng() % 6; k > 0; --k) rows += random_row(rng, counter);
    return now + rows;
  }
  if (op < 70) {  // part of a line: another program still writing (maybe mid quote or mid UTF-8)
    const std::string row = random_row(rng, counter);
    return now + row.substr(0, rng() % row.size());
  }
  if (op < 74) return now + "\xE2\x9C";                 // a cut UTF-8 sequence...
  if (op < 78) return now + "\x93\n";                   // ...and its end: valid again if it follows
  if (op < 80) return now + "bad \xFF byte\n";          // invalid until truncated or rewritten
  if (op < 84) return now + "\"never closed,\n";        // open quote: fails until closed
  if (op < 88) return now + "\"\n";                     // closes an open quote
  if (op < 93) return now.substr(0, now.empty() ? 0 : rng() % now.size());  // truncated
  if (op < 96) {  // rewritten: same header, rows of its own, at least as long
    std::string fresh = kHeaders[0];
    while (fresh.size() < now.size() + 10) fresh += random_row(rng, counter);
    return fresh;
  }
  if (op < 98 && now.size() > 2) {  // one byte changed in place near the end
    std::string changed = now;
    changed[changed.size() - 1 - rng() % std::min<std::size_t>(changed.size() - 1, 3000)] ^= 0x01;
    return changed;
  }
  return kHeaders[rng() % 3];  // a new journal
}

// Gives the file these bytes: appends when it only grew, else overwrites in place and cuts it to
// size (a truncation to nothing and rewrite would make some file systems flush at every step).
void set_content(const fs::path& path, const std::string& old_bytes, const std::string& bytes) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    write_bytes(path, bytes);
  } else if (bytes.size() >= old_bytes.size() && bytes.compare(0, old_bytes.size(), old_bytes) == 0) {
    write_bytes(path, bytes.substr(old_bytes.size()), true);
  } else {
    {
      std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    fs::resize_file(path, bytes.size());
  }
}

TEST(IncrementalReads, AlwaysEqualAFreshReadOfTheWholeFile) {
  for (const std::size_t keep : {std::size_t{4}, std::size_t{1000}}) {
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
      TempDataDir data;
      const fs::path path = data.dir / "live_p.csv";
      const ReadRule rule{keep, 1, std::chrono::milliseconds(0)};
      std::mt19937_64 rng(seed * 1000 + keep);
      std::size_t counter = 0;
      std::string content = kHeaders[seed % 3];
      DeviceTable expected;  // the last table a whole read gave, as the cache falls back to it
      for (int step = 0; step < 300; ++step) {
        if (rng() % 50 == 0) {
          fs::remove(path);
          fs::create_directory(path);  // a folder for a moment: reads fail
        } else {
          const std::string before = content;
          content = next_content(rng, content, counter);
          set_content(path, before, content);
        }
        if (auto whole = scan_journal(path, nullptr, keep)) expected = combine_scan(nullptr, std::move(*whole), keep)->table;
        const DeviceTable got = read_journal_cached(path, rule);
        ASSERT_TRUE(same_table(got, expected)) << "keep " << keep << ", seed " << seed << ", step " << step;
        if (fs::is_directory(path)) {
          fs::remove(path);
          write_bytes(path, content);
        }
      }
    }
  }
}

TEST(IncrementalReads, ReadOnlyWhatWasAppended) {
  TempDataDir data;
  const fs::path path = data.dir / "live_q.csv";
  write_bytes(path, "ts_ms,src\n1,a\n2,b\n");
  const DeviceTable first = read_journal_cached(path, ReadRule{});
  write_bytes(path, "3,c\n4", true);
  DeviceTable second = read_journal_cached(path, ReadRule{});
  EXPECT_EQ(test::column_cells(second, "ts_ms"), (std::vector<std::string>{"1", "2", "3", "4"}));
  // The rows read before are shared with the first result, not parsed again.
  EXPECT_EQ(first.number("ts_ms")->storage_id(), second.number("ts_ms")->storage_id());
  const std::shared_ptr<const CachedJournal> state = cached_journal(path);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->complete_end, std::string("ts_ms,src\n1,a\n2,b\n3,c\n").size());  // "4" is read again next time
  write_bytes(path, "5,d\n", true);
  EXPECT_EQ(test::column_cells(read_journal_cached(path, ReadRule{}), "ts_ms"),
            (std::vector<std::string>{"1", "2", "3", "45"}));
}

TEST(IncrementalReads, CacheStaysBoundedAsTheJournalGrows) {
  TempDataDir data;
  const fs::path path = data.dir / "live_g.csv";
  const std::size_t keep = 100;
  write_bytes(path, "t_pc,ts_ms,freq_hz,src,deviceId\n");
  std::size_t counter = 0;
  for (int batch = 0; batch < 400; ++batch) {
    std::string rows;
    for (int i = 0; i < 50; ++i, ++counter)
      rows += "2024-05-17T10:00:00.000," + std::to_string(counter) + ",12.5,tcp,dev-" + std::to_string(counter % 3) + "\n";
    write_bytes(path, rows, true);
    const DeviceTable t = read_journal_cached(path, ReadRule{keep, 1, std::chrono::milliseconds(0)});
    ASSERT_EQ(t.rows(), std::min(keep, counter));
    ASSERT_EQ(t.number("ts_ms")->back(), static_cast<double>(counter - 1));
  }
  // 20,000 rows appended; storage for about keep + keep / 4 rows of 5 columns, and small texts.
  ASSERT_TRUE(cached_journal(path));
  EXPECT_LT(cached_journal(path)->bytes(), 16u * 1024);
}

}  // namespace
}  // namespace nh3
