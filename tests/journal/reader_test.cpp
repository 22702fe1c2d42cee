// Device list, device tables from journals of current and older layouts, the read rule's
// retries and cache fallback, and merged tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "support/tables.h"
#include "intake/record_row.h"
#include "journal/format.h"
#include "journal/reader.h"

namespace nh3 {
namespace {

using namespace nh3::ground;
using namespace nh3::tables;
using namespace nh3::journal;

namespace fs = std::filesystem;
using test::at;
using test::column_cells;
using test::TempDataDir;
using test::write_bytes;

// The live header with its line end, so a journal is built by appending rows straight after it.
const std::string kHeader = std::string(kLiveHeader) + "\n";

// One current-layout row: times, counter, the 13 values as given, device and source.
std::string row(const std::string& t_pc, const std::string& t_meas, const std::string& ts, const std::string& values,
                const std::string& device = "dev", const std::string& src = "tcp") {
  // Fields are joined with bare commas and no quoting, so a device such as "a,b" splits into one
  // field too many, as ShortAndLongLines relies on.
  return t_pc + "," + t_meas + "," + ts + "," + values + "," + device + "," + src + "\n";
}
const std::string kValues = "12345.5,150000.25,147000,148500,0.001,1e-05,120.5,110.25,22.5,45,1013.25,3.9,80";

// Same row limit and attempt count as the defaults, but a 1 ms pause, so tests that make every
// attempt fail finish quickly.
ReadRule quick_rule() { return ReadRule{kMaxPoints, kReadAttempts, std::chrono::milliseconds(1)}; }

TEST(ListDevices, NamesFromJournalFilesInCodePointOrder) {
  TempDataDir data;
  // Only regular files directly in the folder whose names start with "live_" and end in ".csv"
  // count, with the case matching exactly. The device is the text in between, so "live_.csv" gives
  // "" and "live_live_x.csv" gives "live_x".
  for (const char* f : {"live_B.csv", "live_A.csv", "live_a.csv", "live_A-1.csv", "live_live_x.csv", "live_.csv",
                        "live_é.csv", "live_z.csv.bak", "other.csv", "live.csv", "LIVE_Q.csv", "live_y.CSV"})
    write_bytes(data.dir / path_from_utf8(f), kHeader);
  // A folder whose name fits the pattern must not be listed.
  fs::create_directory(data.dir / "live_folder.csv");
  fs::create_directories(data.dir / "sub");
  write_bytes(data.dir / "sub" / "live_deep.csv", kHeader);
  // Sorted by code point, so "" < "A" < "A-1" < "B" < "a" < "live_x" < "é". The uppercase
  // "LIVE_Q.csv", the ".CSV", the ".bak", the folder and the file in "sub" all drop out.
  EXPECT_EQ(list_devices(data.dir), (std::vector<std::string>{"", "A", "A-1", "B", "a", "live_x", "é"}));
}

TEST(ListDevices, MissingFolderGivesNoDevices) {
  TempDataDir data;
  // Neither a missing path nor a path that is a plain file throws; both give an empty list.
  EXPECT_TRUE(list_devices(data.dir / "gone").empty());
  write_bytes(data.dir / "file", "x");
  EXPECT_TRUE(list_devices(data.dir / "file").empty());
}

TEST(LoadDataFor, CurrentLayoutAsTyped) {
  TempDataDir data;
  write_bytes(journal_path(data.dir, "dev"), kHeader + row("2024-05-17T10:00:00.000", "2024-05-17T10:00:00.005", "2000", kValues) +
                                       row("2024-05-17T10:00:01.000", "2024-05-17T10:00:01.002", "3000", kValues, "other"));
  const DeviceTable t = load_data_for(data.dir, "dev");
  ASSERT_EQ(t.rows(), 2u);
  EXPECT_EQ(column_cells(t, "t_meas"), (std::vector<std::string>{"2024-05-17T10:00:00.005", "2024-05-17T10:00:01.002"}));
  EXPECT_EQ(column_cells(t, "ts_ms"), (std::vector<std::string>{"2000", "3000"}));
  // deviceId is filled from the name asked for, and text cells print quoted.
  EXPECT_EQ(column_cells(t, "deviceId"), (std::vector<std::string>{"\"dev\"", "\"dev\""}));  // not the rows' "other"
  EXPECT_EQ(column_cells(t, "src"), (std::vector<std::string>{"\"tcp\"", "\"tcp\""}));
  for (const char* n : {"t_pc", "t_meas"}) EXPECT_NE(t.time(n), nullptr) << n;
  // Every numeric column the table has must be typed as numbers, not text.
  for (std::string_view n : kNumericColumns)
    if (t.has(n)) {
      EXPECT_NE(t.number(n), nullptr) << n;
    }
  // In the current layout each display column is a copy of its source column.
  EXPECT_EQ(column_cells(t, "r2_raw"), column_cells(t, "r2_raw_ohm"));
  EXPECT_EQ(column_cells(t, "r2_kal"), column_cells(t, "r2_kalman_corr_ohm"));
  EXPECT_EQ(column_cells(t, "r2_der"), column_cells(t, "r2_deriv_corr_ohm"));
  EXPECT_EQ(column_cells(t, "nh3_kal"), column_cells(t, "nh3_kal_ppb"));
  EXPECT_EQ(column_cells(t, "nh3_der"), column_cells(t, "nh3_deriv_ppb"));
}

// One journal text and the expected cells of the five display columns, two rows each.
struct LayoutCase {
  const char* what;
  std::string journal;
  std::vector<std::string> r2_raw, r2_kal, r2_der, nh3_kal, nh3_der;
};

TEST(LoadDataFor, DerivedDisplayColumns) {
  const std::vector<std::string> none = {"nan", "nan"};
  const std::string t = "2024-05-17T10:00:00.000,2024-05-17T10:00:00.000,";
  // r2_raw is taken from r2_ohm only when the journal has no r2_raw_ohm column: an empty
  // r2_raw_ohm gives "nan" even though r2_ohm holds 5 and 6. r2_kal falls back to r2_corr_ohm only
  // when r2_kalman_corr_ohm is empty in every row. In the first case it holds 8 in row two, so row
  // one stays "nan" rather than 7. Cells that are not numbers ("x", "True") or are empty read as
  // "nan", while "-inf" is kept.
  const LayoutCase cases[] = {
      {"current layout, r2_raw_ohm empty throughout",
       "t_pc,t_meas,r2_ohm,r2_raw_ohm,r2_kalman_corr_ohm,r2_corr_ohm\n" + t + "5,,,7\n" + t + "6,,8,9\n",
       none, {"nan", "8"}, none, none, none},
      {"r2_kalman_corr_ohm empty throughout, r2_corr_ohm present",
       "t_pc,t_meas,r2_raw_ohm,r2_kalman_corr_ohm,r2_corr_ohm\n" + t + "1,,7\n" + t + "2,,\n",
       {"1", "2"}, {"7", "nan"}, none, none, none},
      {"r2_kalman_corr_ohm empty, no r2_corr_ohm",
       "t_pc,t_meas,r2_raw_ohm,r2_kalman_corr_ohm\n" + t + "1,\n" + t + "2,\n", {"1", "2"}, none, none, none, none},
      {"older layout", "t_pc,t_meas,r2_ohm,r2_offset_ohm,r2_corr_ohm\n" + t + "1,2,3\n" + t + "4,5,6\n",
       {"1", "4"}, {"3", "6"}, none, none, none},
      {"older layout, values that are no numbers",
       "t_pc,t_meas,r2_ohm,r2_corr_ohm,nh3_kal_ppb,nh3_deriv_ppb,r2_deriv_corr_ohm\n" + t + "x,True,1,2,3\n" + t +
           "4,5,,nan,-inf\n",
       {"nan", "4"}, {"nan", "5"}, {"3", "-inf"}, {"1", "nan"}, {"2", "nan"}},
  };
  for (const auto& c : cases) {
    TempDataDir data;
    write_bytes(journal_path(data.dir, "d"), c.journal);
    const DeviceTable table = load_data_for(data.dir, "d");
    EXPECT_EQ(column_cells(table, "r2_raw"), c.r2_raw) << c.what;
    EXPECT_EQ(column_cells(table, "r2_kal"), c.r2_kal) << c.what;
    EXPECT_EQ(column_cells(table, "r2_der"), c.r2_der) << c.what;
    EXPECT_EQ(column_cells(table, "nh3_kal"), c.nh3_kal) << c.what;
    EXPECT_EQ(column_cells(table, "nh3_der"), c.nh3_der) << c.what;
    // The header is searched for the name followed by a comma or a line end, so only a whole
    // column name counts.
    for (const char* source : {"r2_ohm", "r2_corr_ohm", "r2_raw_ohm"})
      if (c.journal.find(std::string(source) + ",") != std::string::npos ||
          c.journal.find(std::string(source) + "\n") != std::string::npos) {
        EXPECT_TRUE(table.has(source)) << c.what << ": source column " << source << " stays";
      }
  }
}

TEST(LoadDataFor, MeasurementTimeRebuiltForOlderLayouts) {
  TempDataDir data;
  write_bytes(journal_path(data.dir, "old"), "t_pc,ts_ms,src\n2024-05-17T10:00:00.000,2000,a\n2024-05-17T10:00:09.000,5000,b\n"
                                   "2024-05-17T10:00:12.000,,c\n");
  // t_meas is rebuilt as the anchor's t_pc plus the counter's difference from the anchor's
  // counter. Row b gives 10:00:00 + (5000 − 2000) ms = 10:00:03.
  const DeviceTable t = load_data_for(data.dir, "old");
  // 10:00:00.000, 10:00:03.000, 10:00:00.000, then ordered by them (ties in file order).
  EXPECT_EQ(column_cells(t, "t_meas"),
            (std::vector<std::string>{"2024-05-17T10:00:00.000", "2024-05-17T10:00:00.000", "2024-05-17T10:00:03.000"}));
  // Sorting is stable: a and c share 10:00:00.000 and keep file order.
  EXPECT_EQ(column_cells(t, "src"), (std::vector<std::string>{"\"a\"", "\"c\"", "\"b\""}));

  // The anchor is the first row with both values; fractions of a millisecond are kept.
  write_bytes(journal_path(data.dir, "old2"), "t_pc,ts_ms\nbad,100\n2024-05-17T10:00:00.000,\n2024-05-17T10:00:01.000,1000.5\n"
                                    "2024-05-17T10:00:02.000,999.25\n2024-05-17T10:00:03.000,1e300\n");
  // ensure_t_meas alone rebuilds without sorting, so rows stay in file order here. Row one has no
  // valid t_pc, so the anchor is row three (10:00:01.000, 1000.5). Row one then gets 10:00:01.000
  // + (100 − 1000.5) ms = 10:00:00.0995. Row four gets −1.25 ms, which is 10:00:00.99875. The
  // counter 1e300 yields no time.
  const DeviceTable u = ensure_t_meas(read_journal(journal_path(data.dir, "old2")));
  EXPECT_EQ(column_cells(u, "t_meas"), (std::vector<std::string>{"2024-05-17T10:00:00.099", "2024-05-17T10:00:01.000",
                                                                 "2024-05-17T10:00:01.000", "2024-05-17T10:00:00.998",
                                                                 "<no time>"}));
  // Counts are in microseconds, so the remainder modulo a million is the part within the second:
  // 99500 µs, the half millisecond kept.
  EXPECT_EQ(u.time("t_meas")->data()[0].time_since_epoch().count() % 1000000, 99500);
  EXPECT_EQ(u.time("t_meas")->data()[1].time_since_epoch().count() % 1000000, 0);
  EXPECT_EQ(u.time("t_meas")->data()[3].time_since_epoch().count() % 1000000, 998750);

  // An infinite counter is a number: it anchors, and no row gets an invented time from it.
  write_bytes(journal_path(data.dir, "old3"), "t_pc,ts_ms\n2024-05-17T10:00:00.000,inf\n2024-05-17T10:00:09.000,5000\n"
                                    "2024-05-17T10:00:12.000,\n");
  // Row two's difference is 5000 − inf, which is infinite, so it gets no time, and the anchor row
  // itself gets none either. The row with no counter gets the anchor's t_pc, 10:00:00, as the row
  // with an empty counter did in both journals above.
  EXPECT_EQ(column_cells(ensure_t_meas(read_journal(journal_path(data.dir, "old3"))), "t_meas"),
            (std::vector<std::string>{"<no time>", "<no time>", "2024-05-17T10:00:00.000"}));
}

TEST(LoadDataFor, LoadingTimeWhenNothingToRebuildFrom) {
  TempDataDir data;
  // "n" has t_pc but no counter, and "m" has neither. t_meas is therefore not rebuilt, and every
  // row gets one loading time.
  write_bytes(journal_path(data.dir, "n"), "t_pc,x\n2024-05-17T10:00:00.000,1\nno time,2\n");
  write_bytes(journal_path(data.dir, "m"), "x\n1\n2\n");
  // Taken before loading, so the loading time can be bounded from both sides.
  const LocalTime before = local_now();
  for (const char* d : {"n", "m"}) {
    const DeviceTable t = load_data_for(data.dir, d);
    ASSERT_EQ(t.rows(), 2u) << d;
    const TimeColumn& m = *t.time("t_meas");
    EXPECT_EQ(m[0], m[1]) << d;
    EXPECT_GE(m[0], before) << d;
    EXPECT_LE(m[0], local_now()) << d;
  }
  EXPECT_EQ(load_data_for(data.dir, "m").time("t_pc")->size(), 2u);  // no t_pc: the time of loading too
}

TEST(LoadDataFor, OrderedByMeasurementTimeMissingLast) {
  TempDataDir data;
  // Row "garbage" and the empty row have no measurement time, and no row has a valid t_pc.
  write_bytes(journal_path(data.dir, "o"), kHeader + row("x", "2024-05-17T10:00:02.000", "1", kValues) +
                                     row("x", "garbage", "2", kValues) + row("x", "2024-05-17T10:00:01.000", "3", kValues) +
                                     row("x", "", "4", kValues) + row("x", "2024-05-17T10:00:01.000", "5", kValues));
  const DeviceTable t = load_data_for(data.dir, "o");
  // Valid times come first in ascending order, with the tie at 10:00:01 kept in file order (3
  // before 5). Rows without a time follow in file order (2, 4).
  EXPECT_EQ(column_cells(t, "ts_ms"), (std::vector<std::string>{"3", "5", "1", "2", "4"}));
  EXPECT_TRUE(is_missing((*t.time("t_pc"))[0]));
}

TEST(LoadDataFor, ShortAndLongLines) {
  TempDataDir data;
  // The second line stops after the values, and the third carries one field too many.
  write_bytes(journal_path(data.dir, "s"), kHeader + row("2024-05-17T10:00:00.000", "2024-05-17T10:00:00.000", "1", kValues) +
                                     "2024-05-17T10:00:01.000,2024-05-17T10:00:01.000,2," + kValues + "\n" +
                                     row("2024-05-17T10:00:02.000", "2024-05-17T10:00:02.000", "3", kValues, "a,b"));
  const DeviceTable t = load_data_for(data.dir, "s");
  // The long line is dropped, while the short line is kept with an empty source and the device
  // taken from the name.
  EXPECT_EQ(column_cells(t, "ts_ms"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(column_cells(t, "src"), (std::vector<std::string>{"\"tcp\"", "\"\""}));
  EXPECT_EQ(column_cells(t, "deviceId"), (std::vector<std::string>{"\"s\"", "\"s\""}));
}

TEST(LoadDataFor, EmptyTables) {
  TempDataDir data;
  // A missing journal and a header-only journal both give zero rows, but only the latter counts as
  // a read.
  EXPECT_EQ(load_data_for(data.dir, "missing").rows(), 0u);
  write_bytes(journal_path(data.dir, "header"), kHeader);
  EXPECT_EQ(load_data_for(data.dir, "header").rows(), 0u);
  EXPECT_TRUE(cached_journal(journal_path(data.dir, "header")));  // a successful read, cached
  EXPECT_FALSE(cached_journal(journal_path(data.dir, "missing")));
}

TEST(LoadDataFor, NamesReachPathsInFileNameSafeForm) {
  TempDataDir data;
  write_bytes(data.dir / "live_lab_1.csv", "ts_ms\n1\n");
  write_bytes(data.dir / "live___.csv", "ts_ms\n2\n");
  write_bytes(data.dir / "live_live_x.csv", "ts_ms\n3\n");
  // "/" becomes "_" in the file name, while deviceId keeps the name as asked.
  EXPECT_EQ(column_cells(load_data_for(data.dir, "lab/1"), "deviceId"), std::vector<std::string>{"\"lab/1\""});
  // ".." maps to "__", so the name cannot leave the data folder.
  EXPECT_EQ(column_cells(load_data_for(data.dir, ".."), "ts_ms"), std::vector<std::string>{"2"});
  EXPECT_EQ(column_cells(load_data_for(data.dir, "live_x"), "ts_ms"), std::vector<std::string>{"3"});
  // Backslash and colon are replaced by "_" as well.
  EXPECT_EQ(journal_path(data.dir, "a\\b:c"), data.dir / "live_a_b_c.csv");
}

TEST(LoadDataFor, RowLimitDropsTheOldestLinesInFileOrder) {
  TempDataDir data;
  std::string journal = "t_meas,ts_ms\n2030-01-01T00:00:00.000,0\n";  // latest time, oldest line
  // Only avoids repeated reallocation while the kMaxPoints lines are appended.
  journal.reserve(kMaxPoints * 32);
  for (std::size_t i = 1; i <= kMaxPoints; ++i) journal += "2024-05-17T10:00:00.000," + std::to_string(i) + "\n";
  write_bytes(journal_path(data.dir, "big"), journal);
  // The journal has kMaxPoints + 1 rows, and the limit drops the first line even though its time
  // is the latest. The rows left share one time and stay in file order, 1 … kMaxPoints.
  const DeviceTable t = load_data_for(data.dir, "big");
  ASSERT_EQ(t.rows(), kMaxPoints);
  EXPECT_EQ((*t.number("ts_ms"))[0], 1);
  EXPECT_EQ((*t.number("ts_ms"))[kMaxPoints - 1], static_cast<double>(kMaxPoints));
}

TEST(ReadCsvSafe, FallsBackToTheLastGoodTable) {
  TempDataDir data;
  const fs::path path = journal_path(data.dir, "f");
  write_bytes(path, "ts_ms\n1\n2\n");
  ASSERT_EQ(read_journal_cached(path, quick_rule()).rows(), 2u);

  write_bytes(path, "\xFF\n", true);  // not UTF-8: every attempt fails
  // When all attempts fail, the last table read successfully from this path is returned in its
  // place.
  EXPECT_EQ(column_cells(read_journal_cached(path, quick_rule()), "ts_ms"), (std::vector<std::string>{"1", "2"}));

  fs::remove(path);
  fs::create_directory(path);  // replaced by a folder: exists, cannot be read
  EXPECT_EQ(read_journal_cached(path, quick_rule()).rows(), 2u);
  // load_data_for uses the same fallback for a path that exists but cannot be read.
  EXPECT_EQ(load_data_for(data.dir, "f").rows(), 2u);

  clear_journal_cache_for_tests();  // as after a restart
  // With the cache empty there is nothing to fall back on, so the failed read gives an empty
  // table.
  EXPECT_EQ(read_journal_cached(path, quick_rule()).rows(), 0u);
  fs::remove(path);
  EXPECT_EQ(load_data_for(data.dir, "f").rows(), 0u);  // missing: not even the cache is consulted
}

TEST(ReadCsvSafe, RetriesFourTimesFiftyMillisecondsApart) {
  TempDataDir data;
  write_bytes(journal_path(data.dir, "r"), "\"open\n");
  const auto start = std::chrono::steady_clock::now();
  // The default rule applies, and an unclosed quote makes every attempt fail. The table stays
  // empty, and the elapsed time shows that the pauses were taken.
  EXPECT_EQ(read_journal(journal_path(data.dir, "r")).rows(), 0u);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
}

// A name the file system refuses can never name a journal: it is missing at once, with none of
// the pauses between attempts (here long enough to tell).
TEST(ReadCsvSafe, RefusedNamesAreMissingAtOnce) {
  TempDataDir data;
  // A 2 s pause, so even one pause would push the elapsed time past the bound checked below.
  const ReadRule slow{kMaxPoints, kReadAttempts, std::chrono::seconds(2)};
  // Both names are at least 300 bytes long.
  const std::string names[] = {std::string(300, 'x'), std::string(100, 'e') + "\xC3\xA9" + std::string(200, 'z')};
  for (const auto& name : names) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(read_journal_cached(journal_path(data.dir, name), slow).rows(), 0u);
    // Finishing in under one pause means no retry was waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, slow.pause) << name.size();
    EXPECT_EQ(load_data_for(data.dir, name).rows(), 0u);
  }
}

// Only what a damaged or vanished file raises is a failed attempt: a fault of the program (here
// a cache entry whose rows do not have the types its columns say) is not hidden behind the last
// good table.
TEST(ReadCsvSafe, ProgramFaultsAreNotTakenForDamagedFiles) {
  TempDataDir data;
  const fs::path path = journal_path(data.dir, "p");
  write_bytes(path, "ts_ms\n1\n");
  ASSERT_EQ(read_journal_cached(path, quick_rule()).rows(), 1u);
  // Broken by force: the entry is never changed by the reader, and no other thread reads it here.
  const auto entry = cached_journal(path);
  ASSERT_TRUE(entry);
  // The cached column becomes text while the file still declares ts_ms, so combining the cached
  // rows with new ones hits the wrong variant alternative.
  const_cast<CachedJournal&>(*entry).complete_rows.set("ts_ms", TextColumn::constant("x", 1));
  write_bytes(path, "2\n", true);
  // The variant error reaches the caller instead of being treated as a failed attempt.
  EXPECT_THROW(read_journal_cached(path, quick_rule()), std::bad_variant_access);
}

TEST(ReadCsvSafe, CallersCannotChangeTheCachedTable) {
  TempDataDir data;
  write_bytes(journal_path(data.dir, "c"), "ts_ms,t_meas\n5,2024-05-17T10:00:00.000\n");
  DeviceTable first = load_data_for(data.dir, "c");
  // Both changes act on the caller's copy, and the re-read below must still show the journal's own
  // cells.
  first.set("ts_ms", NumberColumn{99.0});
  first.remove("t_meas");
  const DeviceTable again = read_journal(journal_path(data.dir, "c"));
  EXPECT_EQ(column_cells(again, "ts_ms"), std::vector<std::string>{"5"});
  EXPECT_TRUE(again.has("t_meas"));
}

// A selection that names one device many times, among thousands of other names, costs that
// device's journal once: one table's rows, not one per mention.
TEST(LoadDataMulti, RepeatedNamesCostOneJournal) {
  TempDataDir data;
  std::string journal = "t_meas,ts_ms\n";
  for (int i = 0; i < 5000; ++i) journal += "2024-05-17T10:00:00.000," + std::to_string(i) + "\n";
  write_bytes(journal_path(data.dir, "A"), journal);
  struct SelectionCase {
    const char* what;
    std::vector<std::string> names;
  };
  std::vector<std::string> mixed;
  // Odd indices name "A" and even ones name missing devices "n0", "n2", …, so there are 5000 of
  // each.
  for (int i = 0; i < 10000; ++i) mixed.push_back(i % 2 ? "A" : "n" + std::to_string(i));
  const SelectionCase cases[] = {
      {"one name 50 times", std::vector<std::string>(50, "A")},
      {"one name 10,000 times", std::vector<std::string>(10000, "A")},
      {"among 5,000 missing names", mixed},
  };
  // Each selection yields the 5000 rows of "A" exactly once.
  for (const auto& c : cases) EXPECT_EQ(load_data_multi(data.dir, c.names).rows(), 5000u) << c.what;
}

TEST(LoadDataMulti, StacksAndOrdersByMeasurementTime) {
  TempDataDir data;
  write_bytes(journal_path(data.dir, "A"), "t_meas,ts_ms,x\n2024-05-17T10:00:01.000,1,a1\n2024-05-17T10:00:03.000,3,a3\n");
  write_bytes(journal_path(data.dir, "B"), "t_meas,ts_ms,soc\n2024-05-17T10:00:02.000,2,50\n2024-05-17T10:00:03.000,33,51\n"
                                 "bad,44,52\n");
  // The missing device adds nothing. Rows from both journals are merged and ordered by t_meas, and
  // B's "bad" row goes last.
  const DeviceTable m = load_data_multi(data.dir, {"A", "missing", "B"});
  ASSERT_EQ(m.rows(), 5u);
  EXPECT_EQ(column_cells(m, "ts_ms"), (std::vector<std::string>{"1", "2", "3", "33", "44"}));
  EXPECT_EQ(column_cells(m, "deviceId"),
            (std::vector<std::string>{"\"A\"", "\"B\"", "\"A\"", "\"B\"", "\"B\""}));
  // Columns are united across journals: a text column absent from a device fills with "", and a
  // number column fills with "nan".
  EXPECT_EQ(column_cells(m, "x"), (std::vector<std::string>{"\"a1\"", "\"\"", "\"a3\"", "\"\"", "\"\""}));
  EXPECT_EQ(column_cells(m, "soc"), (std::vector<std::string>{"nan", "50", "nan", "51", "52"}));
  EXPECT_EQ(load_data_multi(data.dir, {"A", "missing"}).rows(), 2u);
  // A name repeated in the selection still contributes its journal once: 5 rows. The two rows at
  // 10:00:03 may come in either order.
  auto repeated = column_cells(load_data_multi(data.dir, {"B", "A", "B", "A"}), "ts_ms");  // the tie of 3 and 33 in any order
  std::sort(repeated.begin(), repeated.end());
  EXPECT_EQ(repeated, (std::vector<std::string>{"1", "2", "3", "33", "44"}));
  // An empty selection gives an empty table, as does one with only missing names.
  EXPECT_EQ(load_data_multi(data.dir, {}).rows(), 0u);
  EXPECT_EQ(load_data_multi(data.dir, {"missing"}).rows(), 0u);
}

}  // namespace
}  // namespace nh3
