// Recording: the switch (its state table) and the tick writer, on journals in a temporary data
// folder and record files in a temporary record folder.
#include <gtest/gtest.h>

#include "dashboard/reaction_table.h"
#include "ground/json.h"
#include "ground/local_time.h"
#include "support/recording_files.h"
#include "recording/record_file.h"
#include "recording/recording.h"

namespace nh3::recording {
namespace {

using namespace nh3::ground;
using namespace nh3::journal;
using namespace nh3::tables;

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;
using test::at;
using test::file_lines;
using test::first_field;
using test::LiveRow;
using test::write_journal;

// The exact form keeps sub-millisecond digits, so times built here compare equal to the cutoffs
// the writer answers.
std::string iso(LocalTime t) { return format_iso_exact(t); }

// Each test gets its own temporary data folder with a record folder path inside it. The record
// folder is not created here; tests expect the switch or the writer to create it.
class Recording : public ::testing::Test {
 protected:
  test::RecordingFolders f;
  // Declared after f, so f.records is already set when this text is built. The switch and the
  // writer take the folder as UTF-8 text.
  std::string folder = utf8_from_path(f.records);

  // The data lines of a device's record file of that day (header checked, then left out).
  std::vector<std::string> recorded(const std::string& device, const std::string& day,
                                    const std::string& in = {}) const {
    // An empty `in` means the fixture's record folder; otherwise `in` names another folder as
    // text.
    const fs::path path = record_path(in.empty() ? f.records : path_from_utf8(in), device, day);
    // A missing file reads as no rows, so a test can check that nothing was recorded.
    if (!fs::exists(path)) return {};
    auto lines = file_lines(path);
    EXPECT_FALSE(lines.empty());
    if (lines.empty()) return {};
    // The data lines follow kRecordHeader.
    EXPECT_EQ(lines.front(), kRecordHeader);
    lines.erase(lines.begin());
    return lines;
  }
  std::vector<std::string> recorded_times(const std::string& device, const std::string& day) const {
    std::vector<std::string> out;
    // The first field of a record line is its measurement time.
    for (const auto& line : recorded(device, day)) out.push_back(first_field(line));
    return out;
  }
};

// ---- the switch ----

TEST_F(Recording, SwitchFollowsTheStateTable) {
  // A plain file sits where a folder is needed, so no folder can be created below it.
  test::write_bytes(f.dir / "plain", "x");
  const std::string bad = utf8_from_path(f.dir / "plain" / "below");
  struct Case {
    const char* what;
    std::optional<bool> before;
    std::string field;
    bool after;
    std::string status;  // "" for the recording status of the start
  };
  // Starting (off, or no flag) with a folder that can be created turns recording on, and turning
  // off answers idle. A folder that cannot be created answers the invalid-folder status and leaves
  // recording off, whatever the previous state.
  const Case cases[] = {
      {"off, folder can be made", false, folder, true, ""},
      {"no flag counts as off", std::nullopt, folder, true, ""},
      {"off, folder cannot be made", false, bad, false, "❌ dossier invalide: " + bad},
      {"on, folder can be made", true, folder, false, "⏹️ idle"},
      {"on, folder cannot be made", true, bad, false, "❌ dossier invalide: " + bad},
  };
  // One device with a row, so a start answers exactly one cutoff.
  write_journal(f.dir, "A", {{"2024-05-17T10:00:00.000", "1"}});
  for (const auto& c : cases) {
    // The data folder and device list are the same each time; only the previous state and the
    // folder text change.
    const ToggleAnswer answer = toggle_record(f.dir, c.before, c.field, {"A"});
    EXPECT_EQ(answer.recording, c.after) << c.what;
    if (c.status.empty()) {
      const std::string example = utf8_from_path(record_path(f.records, "A"));
      // The start status names the folder and gives an example record path for the first device.
      EXPECT_EQ(answer.status, "🟦 recording → " + folder + "  (ex: " + example + ")") << c.what;
      ASSERT_EQ(answer.cutoffs.size(), 1u) << c.what;
      // Each cutoff must read back as a local time.
      EXPECT_TRUE(parse_local_time(answer.cutoffs.at("A"))) << c.what;
    } else {
      EXPECT_EQ(answer.status, c.status) << c.what;
      // Turning off, or failing, answers no cutoffs.
      EXPECT_TRUE(answer.cutoffs.empty()) << c.what;
    }
  }
  // A successful start has created the record folder.
  EXPECT_TRUE(fs::is_directory(f.records));
}

TEST_F(Recording, SwitchOnCutsEachDeviceAtTheLaterOfNowAndItsLatestRow) {
  const LocalTime before = local_now();
  // Five minutes and 123456 microseconds ahead of now, so this row is later than the click.
  const LocalTime future = before + minutes(5) + std::chrono::microseconds(123456);
  write_journal(f.dir, "Old", {{"2024-05-17T10:00:00.000", "1"}});
  // The unreadable time is skipped, which leaves the future row as Ahead's latest.
  write_journal(f.dir, "Ahead", {{iso(future), "1"}, {"garbage", "2"}});
  // None has no journal at all.
  const ToggleAnswer answer = toggle_record(f.dir, false, folder, {"Old", "Ahead", "None"});
  const LocalTime after = local_now();
  ASSERT_EQ(answer.cutoffs.size(), 3u);
  // Old's only row is in the past and None has no row, so both are cut at the moment of the call,
  // between before and after.
  for (const char* now_device : {"Old", "None"}) {
    const auto cut = parse_local_time(answer.cutoffs.at(now_device));
    ASSERT_TRUE(cut);
    EXPECT_GE(*cut, before);
    EXPECT_LE(*cut, after);
  }
  EXPECT_EQ(answer.cutoffs.at("Ahead"), iso(future));  // to the microsecond
}

TEST_F(Recording, SwitchStatusForAnEmptyFieldTildeAndNoDevice) {
  const fs::path cwd = fs::current_path();
  // The empty folder text is resolved against the working directory, which is moved here to the
  // data folder.
  fs::current_path(f.dir);
  const ToggleAnswer empty = toggle_record(f.dir, false, "", {"A"});
  // The status shows an empty field as "." but gives the full example path.
  EXPECT_EQ(empty.status, "🟦 recording → .  (ex: " + utf8_from_path(record_path(f.dir, "A")) + ")");
  // With no folder text and no device, the example uses the placeholder <device> and today's day.
  const ToggleAnswer none = toggle_record(f.dir, false, std::nullopt, {});
  EXPECT_EQ(none.status, "🟦 recording → .  (ex: " + utf8_from_path(f.dir / "<device>" /
                                                                   (format_day_digits(local_now()) + "_<device>.csv")) + ")");
  EXPECT_TRUE(none.cutoffs.empty());
  // Restored so later tests keep the original working directory.
  fs::current_path(cwd);

#ifndef _WIN32
  const char* home = std::getenv("HOME");
  const std::string previous = home ? home : "";
  // HOME points at the data folder so "~/mesures" expands below it.
  setenv("HOME", utf8_from_path(f.dir).c_str(), 1);
  const ToggleAnswer tilde = toggle_record(f.dir, false, "~/mesures", {"A"});
  // Restored before any check, so a failing expectation still leaves HOME as it was.
  setenv("HOME", previous.c_str(), 1);
  EXPECT_TRUE(tilde.recording);
  // The status shows the tilde expanded.
  EXPECT_EQ(tilde.status, "🟦 recording → " + utf8_from_path(f.dir) + "/mesures  (ex: " +
                              utf8_from_path(record_path(f.dir / "mesures", "A")) + ")");
  EXPECT_TRUE(fs::is_directory(f.dir / "mesures"));
#endif
}

// ---- the tick ----

TEST_F(Recording, TickAppendsOnlyRowsAfterTheCutoffsOnce) {
  const LocalTime click = local_now();
  // A's rows are ten minutes and one second old and B's row is twenty minutes old, all before the
  // switch.
  write_journal(f.dir, "A", {{iso(click - minutes(10)), "1"}, {iso(click - seconds(1)), "2"}});
  write_journal(f.dir, "B", {{iso(click - minutes(20)), "1"}});
  // Both devices are cut at the switch time, which is later than every row.
  const ToggleAnswer on = toggle_record(f.dir, false, folder, {"A", "B"});
  ASSERT_TRUE(on.recording);
  const std::string day = format_day_digits(click);

  // Nothing new: nothing written, cutoffs as they were.
  Cutoffs cutoffs = write_records(f.dir, {"A", "B"}, true, on.cutoffs, folder, std::nullopt);
  EXPECT_EQ(cutoffs, on.cutoffs);
  // No record file is created when nothing is appended.
  EXPECT_FALSE(fs::exists(record_path(f.records, "A", day)));

  const LocalTime cut_a = *parse_local_time(on.cutoffs.at("A"));
  // Appended without a header: one row at the cutoff itself, and two rows one and two milliseconds
  // after it.
  write_journal(f.dir, "A", {{iso(cut_a), "3"}, {iso(cut_a + milliseconds(1)), "4"}, {iso(cut_a + milliseconds(2)), "5"}},
                false);
  cutoffs = write_records(f.dir, {"A", "B"}, true, cutoffs, folder, std::nullopt);
  // A row measured at the cutoff itself is not recorded.
  EXPECT_EQ(recorded_times("A", day), (std::vector<std::string>{iso(cut_a + milliseconds(1)), iso(cut_a + milliseconds(2))}));
  // A's cutoff moves to the newest row written.
  EXPECT_EQ(cutoffs.at("A"), iso(cut_a + milliseconds(2)));
  // B had nothing new and keeps its cutoff.
  EXPECT_EQ(cutoffs.at("B"), on.cutoffs.at("B"));

  // The next tick with the answered cutoffs appends nothing again.
  const Cutoffs again = write_records(f.dir, {"A", "B"}, true, cutoffs, folder, std::nullopt);
  EXPECT_EQ(again, cutoffs);
  // Still only the two rows.
  EXPECT_EQ(recorded_times("A", day).size(), 2u);

  // Off, or nothing selected: nothing read, the cutoffs as sent (none at page load).
  EXPECT_EQ(write_records(f.dir, {"A"}, false, cutoffs, folder, std::nullopt), cutoffs);
  // With no flag and no cutoffs, as at page load, the answer is empty.
  EXPECT_EQ(write_records(f.dir, {"A"}, std::nullopt, {}, folder, std::nullopt), Cutoffs{});
  // With an empty selection the cutoffs come back unchanged.
  EXPECT_EQ(write_records(f.dir, {}, true, cutoffs, folder, std::nullopt), cutoffs);
}

// Through the reaction table: off, the writer answers no change; on, the cutoffs; a cutoff map
// that is not a map of texts is refused (the server answers 400).
TEST_F(Recording, WriterBinding) {
  // The writer's binding in the reaction table.
  const dashboard::ReactionBinding* writer = dashboard::find_reaction("write_records");
  ASSERT_TRUE(writer);
  write_journal(f.dir, "A", {{iso(local_now() - minutes(1)), "1"}});
  dashboard::DashboardContext context;
  context.config.data_dir = f.dir;
  const auto call = [&](const std::string& inputs) { return answer_reaction(context, *writer, parse_json(inputs)); };
  // The record folder as a JSON string literal, so characters such as backslashes are escaped
  // inside the inputs.
  const std::string dir = to_compact_json(JsonValue{JsonValue::Kind::string, false, folder, {}, {}});
  // Inputs by position: a first number, the selection, the on flag, the cutoffs, the folder and
  // the threshold. When off, the answer is no_change.
  EXPECT_EQ(call(R"([0, ["A"], false, {"A": "2024-05-17T10:00:00.000"}, )" + dir + ", null]"), R"([{"no_change":true}])");
  // No flag also answers no_change.
  EXPECT_EQ(call(R"([0, ["A"], null, {}, )" + dir + ", null]"), R"([{"no_change":true}])");
  // On with nothing selected answers the cutoffs as sent.
  EXPECT_EQ(call(R"([1, [], true, {"B": "2024-05-17T10:00:00.000"}, )" + dir + ", null]"),
            R"([{"value":{"B":"2024-05-17T10:00:00.000"}}])");
  // A has no cutoff, so its row from a minute ago is recorded and A gets one.
  EXPECT_TRUE(call("[1, [\"A\"], true, {}, " + dir + ", null]").starts_with(R"([{"value":{"A":")"));
  // Refused: cutoffs given as a list, a cutoff that is a number, a flag given as text, and a
  // selection given as text.
  for (const char* bad : {R"([1, ["A"], true, ["x"], "d", null])", R"([1, ["A"], true, {"A": 5}, "d", null])",
                          R"([1, ["A"], "yes", {}, "d", null])", R"([1, "A", true, {}, "d", null])"})
    EXPECT_THROW(call(bad), std::invalid_argument) << bad;
}

TEST_F(Recording, RowsAcrossMidnightGoToTwoDayFilesInOrder) {
  const LocalTime now = at("2024-05-18T00:00:05.000");
  // The last row is older than the others and equal to the cutoff, so only the first two are
  // written.
  write_journal(f.dir, "A", {{"2024-05-17T23:59:59.900", "1"}, {"2024-05-18T00:00:00.100", "2"}, {"2024-05-17T23:59:58.000", "0"}});
  const Cutoffs cutoffs = write_records_at(f.dir, {"A"}, true, {{"A", "2024-05-17T23:59:58.000"}}, folder, std::nullopt, now);
  // The 23:59:59.900 row goes to the file for the 17th.
  EXPECT_EQ(recorded_times("A", "20240517"), std::vector<std::string>{"2024-05-17T23:59:59.900"});
  // The 00:00:00.100 row goes to the file for the 18th.
  EXPECT_EQ(recorded_times("A", "20240518"), std::vector<std::string>{"2024-05-18T00:00:00.100"});
  // The cutoff is the newest time, not the time of the last journal line.
  EXPECT_EQ(cutoffs.at("A"), "2024-05-18T00:00:00.100");
}

TEST_F(Recording, DeviceWithoutCutoffGetsItsRowsOfTheLast360Minutes) {
  const LocalTime now = at("2024-05-17T12:00:00.000");
  // 360 minutes before 12:00 is 06:00:00.000. The row one millisecond earlier is left out, and the
  // row at exactly 06:00 is kept.
  write_journal(f.dir, "A", {{"2024-05-17T05:59:59.999", "1"}, {"2024-05-17T06:00:00.000", "2"}, {"2024-05-17T11:00:00.000", "3"}});
  write_journal(f.dir, "B", {{"2024-05-17T11:00:00.000", "1"}, {"2024-05-17T11:30:00.000", "2"}});
  // B deselected: it keeps its cutoff in the map and is not recorded.
  Cutoffs cutoffs = write_records_at(f.dir, {"A"}, true, {{"B", "2024-05-17T11:00:00.000"}}, folder, std::nullopt, now);
  EXPECT_EQ(recorded_times("A", "20240517"),
            (std::vector<std::string>{"2024-05-17T06:00:00.000", "2024-05-17T11:00:00.000"}));
  EXPECT_EQ(cutoffs.at("B"), "2024-05-17T11:00:00.000");
  EXPECT_TRUE(recorded("B", "20240517").empty());
  // Selected again, it resumes after its cutoff.
  cutoffs = write_records_at(f.dir, {"A", "B"}, true, cutoffs, folder, std::nullopt, now);
  // Only B's row after its 11:00 cutoff is written.
  EXPECT_EQ(recorded_times("B", "20240517"), std::vector<std::string>{"2024-05-17T11:30:00.000"});
  EXPECT_EQ(cutoffs.at("B"), "2024-05-17T11:30:00.000");
  // Ticks that stopped for more than 360 minutes: older rows are never recorded.
  write_journal(f.dir, "A", {{"2024-05-17T13:00:00.000", "4"}, {"2024-05-17T20:00:00.000", "5"}}, false);
  // Now is 01:00 on the 18th, so the window starts at 19:00 on the 17th. A's cutoff is 11:00, and
  // of the rows after it, 13:00 is older than the window start, so only 20:00 is written.
  cutoffs = write_records_at(f.dir, {"A"}, true, cutoffs, folder, std::nullopt, at("2024-05-18T01:00:00.000"));
  EXPECT_EQ(recorded_times("A", "20240517").back(), "2024-05-17T20:00:00.000");
  // The rows are 06:00, 11:00 and 20:00.
  EXPECT_EQ(recorded_times("A", "20240517").size(), 3u);
}

TEST_F(Recording, ClearThresholdAndUnreadableCutoffs) {
  const LocalTime now = at("2024-05-17T12:00:00.000");
  write_journal(f.dir, "A", {{"2024-05-17T11:00:00.000", "100"}, {"2024-05-17T11:00:01.000", "101"}, {"2024-05-17T11:00:02.000", ""}});
  // A cutoff that is no time is ignored; rows at or below the threshold, and without a counter, are not recorded.
  const Cutoffs cutoffs = write_records_at(f.dir, {"A"}, true, {{"A", "yesterday"}}, folder, 100, now);
  EXPECT_EQ(recorded_times("A", "20240517"), std::vector<std::string>{"2024-05-17T11:00:01.000"});
  // The cutoff stops at 11:00:01, the last row written, not at the later row without a counter.
  EXPECT_EQ(cutoffs.at("A"), "2024-05-17T11:00:01.000");
}

TEST_F(Recording, FileThatExistsIsAppendedToAsItIs) {
  const LocalTime now = at("2024-05-17T12:00:00.000");
  write_journal(f.dir, "A", {{"2024-05-17T11:00:00.000", "1"}});
  // A's file for the day is created beforehand with other text.
  const fs::path path = record_path(f.records, "A", "20240517");
  fs::create_directories(path.parent_path());
  test::write_bytes(path, "something else\n");
  write_records_at(f.dir, {"A"}, true, {}, folder, std::nullopt, now);
  const std::string text = test::read_text(path);
  // No header is added to an existing file; the new row follows its text.
  EXPECT_TRUE(text.starts_with("something else\n2024-05-17T11:00:00.000,")) << text;
}

TEST_F(Recording, FolderThatCannotBeMadeAtATickLeavesEverythingAsItWas) {
  const LocalTime now = at("2024-05-17T12:00:00.000");
  write_journal(f.dir, "A", {{"2024-05-17T11:00:00.000", "1"}});
  test::write_bytes(f.dir / "plain", "x");
  const Cutoffs before = {{"A", "2024-05-17T10:00:00.000"}};
  // The folder below a plain file cannot be created, so the cutoffs come back as sent.
  EXPECT_EQ(write_records_at(f.dir, {"A"}, true, before, utf8_from_path(f.dir / "plain" / "rec"), std::nullopt, now), before);
  // The folder is read at every tick: a new folder takes the next rows.
  const std::string other = utf8_from_path(f.dir / "other");
  // The same cutoffs are sent again, so the 11:00 row, which is after 10:00, is taken again into
  // the new folder.
  write_records_at(f.dir, {"A"}, true, before, other, std::nullopt, now);
  EXPECT_EQ(recorded("A", "20240517", other).size(), 1u);
}

// A device whose file cannot be prepared is skipped for that day; the cutoffs of the devices
// appended earlier in the same tick, and its own, still advance, so nothing is appended twice.
TEST_F(Recording, DeviceWhoseHeaderFailsIsSkippedAndEveryCutoffAdvances) {
  const LocalTime now = at("2024-05-17T12:00:00.000");
  write_journal(f.dir, "A", {{"2024-05-17T11:00:00.000", "1"}});
  write_journal(f.dir, "B", {{"2024-05-17T11:00:01.000", "1"}});
  write_journal(f.dir, "C", {{"2024-05-17T11:00:02.000", "1"}});
  // The record folder exists, but B's device folder is blocked by a plain file.
  fs::create_directories(f.records);
  test::write_bytes(f.records / "B", "a plain file where B's folder goes");
  const Cutoffs first = write_records_at(f.dir, {"A", "B", "C"}, true, {}, folder, std::nullopt, now);
  // B's cutoff advances to its row even though nothing was written for it.
  EXPECT_EQ(first, (Cutoffs{{"A", "2024-05-17T11:00:00.000"}, {"B", "2024-05-17T11:00:01.000"}, {"C", "2024-05-17T11:00:02.000"}}));
  EXPECT_EQ(recorded("A", "20240517").size(), 1u);
  EXPECT_EQ(recorded("C", "20240517").size(), 1u);
  // A second tick using the cutoffs answered by the first.
  const Cutoffs second = write_records_at(f.dir, {"A", "B", "C"}, true, first, folder, std::nullopt, now);
  // There is nothing newer, so the cutoffs and the files stay as they were.
  EXPECT_EQ(second, first);
  EXPECT_EQ(recorded("A", "20240517").size(), 1u);
  EXPECT_EQ(recorded("C", "20240517").size(), 1u);
}

#ifndef _WIN32
TEST_F(Recording, ReadOnlyRecordFolderAtATick) {
  const LocalTime now = at("2024-05-17T12:00:00.000");
  write_journal(f.dir, "A", {{"2024-05-17T11:00:00.000", "1"}});
  fs::create_directories(f.records);
  // Read and enter permission only, no write.
  fs::permissions(f.records, fs::perms::owner_read | fs::perms::owner_exec);
  // If this user can still create the probe, permissions are ignored for it and the test cannot
  // apply.
  const bool writable = fs::create_directory(f.records / "probe") || fs::exists(f.records / "probe");
  if (writable) {
    fs::remove(f.records / "probe");
    // Permissions are restored before the skip so the temporary folder can be removed.
    fs::permissions(f.records, fs::perms::owner_all);
    GTEST_SKIP() << "this user writes into read-only folders";
  }
  const Cutoffs cutoffs = write_records_at(f.dir, {"A"}, true, {}, folder, std::nullopt, now);
  // Restored right after the call so the folder can be removed.
  fs::permissions(f.records, fs::perms::owner_all);
  // The cutoff advances even though the write failed.
  EXPECT_EQ(cutoffs.at("A"), "2024-05-17T11:00:00.000");
  // No device folder was created.
  EXPECT_FALSE(fs::exists(f.records / "A"));
}
#endif

TEST_F(Recording, BadDeviceNamesStayInsideTheRecordFolder) {
  const LocalTime now = at("2024-05-17T12:00:00.000");
  struct Case {
    std::string name;
    std::string folder;  // the device folder inside the record folder
  };
  // Each name maps to a device folder: slashes and backslashes become underscores, and a whole
  // ".." becomes "__", while dots inside longer names remain.
  const Case cases[] = {{"../up", ".._up"}, {"..", "__"}, {"a\\b", "a_b"}, {"c/d", "c_d"}, {"./.", "._."}};
  for (const auto& c : cases) {
    // The journal is written under the mapped name, which is the file the writer reads for that
    // device.
    write_journal(f.dir, c.folder, {{"2024-05-17T11:00:00.000", "1"}});
    const Cutoffs cutoffs = write_records_at(f.dir, {c.name}, true, {}, folder, std::nullopt, now);
    // The cutoff is keyed by the name as given.
    EXPECT_EQ(cutoffs.count(c.name), 1u) << c.name;
    const auto lines = recorded(c.name, "20240517");
    ASSERT_EQ(lines.size(), 1u) << c.name;
    // Both the folder and the file name use the mapped name.
    EXPECT_TRUE(fs::exists(f.records / c.folder / ("20240517_" + c.folder + ".csv"))) << c.name;
  }
  // A name too long for any file system: no journal, nothing recorded, nothing thrown.
  EXPECT_EQ(write_records_at(f.dir, {std::string(10000, 'x')}, true, {}, folder, std::nullopt, now), Cutoffs{});
  // The switch still turns on for such a name.
  EXPECT_TRUE(toggle_record(f.dir, false, folder, {std::string(10000, 'x')}).recording);
  // Every entry is a device folder or a file inside one, and none climbs out with "..".
  for (const auto& entry : fs::recursive_directory_iterator(f.records)) {
    const fs::path rel = fs::relative(entry.path(), f.records);
    EXPECT_LE(std::distance(rel.begin(), rel.end()), 2) << rel;
    EXPECT_NE(*rel.begin(), "..") << rel;
  }
}

}  // namespace
}  // namespace nh3::recording
