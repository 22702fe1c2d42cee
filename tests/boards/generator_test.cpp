// The board simulator's generator: what it sends must be what a real board sends (every key,
// plausible values, a counter that behaves like the firmware's), its bad lines must be bad in
// the way they claim, and all of it must depend on the seed and the time only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "boards/board_model.h"
#include "boards/field_faults.h"
#include "boards/fleet_plan.h"
#include "boards/record_json.h"
#include "ground/json.h"
#include "ground/number_text.h"
#include "ground/utf8.h"
#include "intake/text_form.h"
#include "journal/format.h"

namespace nh3::boards {
namespace {

using namespace nh3::ground;
using journal::file_name_safe;

std::string record_line(const Board& board, double t, std::uint16_t missing = 0) {
  std::string line;
  append_record_json(line, board.device_id, reading_at(board, t), missing);
  return line;
}

TEST(BoardsGenerator, LinesDependOnlyOnSeedBoardAndTime) {
  FieldSettings field;
  field.seed = 42;
  field.drift_ppm = 500;
  field.reboot_every_s = 300;
  const Board a = make_board(field, 2);
  const Board b = make_board(field, 2);
  const std::vector<double> times = {0, 0.05, 17.3, 299.9, 1234.5, 86400};
  std::vector<std::string> forward, backward;
  for (const double t : times) forward.push_back(record_line(a, t));
  for (auto it = times.rbegin(); it != times.rend(); ++it) backward.push_back(record_line(b, *it));
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(forward, backward);  // no hidden state: the order of the questions does not matter

  field.seed = 43;
  EXPECT_NE(record_line(make_board(field, 2), 17.3), forward[2]);
  field.seed = 42;
  EXPECT_NE(record_line(make_board(field, 3), 17.3), forward[2]);
}

// Two days of readings of a few boards, sampled at odd steps: every line is a JSON object with
// all the record's keys, every value finite, in its plausible range and printed with no more
// decimals than a board prints.
TEST(BoardsGenerator, RecordsCarryEveryKeyWithPlausibleValues) {
  struct Range {
    const char* key;
    double lo, hi;
    int max_decimals;
  };
  const Range ranges[] = {
      {"ts_ms", 0, 1e12, 0},          {"freq_hz", 100, 20000, 2},        {"r2_raw_ohm", 1e3, 1e6, 1},
      {"r2_deriv_corr_ohm", 1e3, 1e6, 1}, {"r2_kalman_corr_ohm", 1e3, 1e6, 1}, {"kal_a0", -1, 1, 6},
      {"kal_a1", -0.1, 0.1, 7},       {"nh3_kal_ppb", 0, 1e6, 1},        {"nh3_deriv_ppb", 0, 1e6, 1},
      {"t_c", -10, 45, 2},            {"rh_pct", 0, 100, 1},             {"p_hpa", 950, 1060, 2},
      {"vbat", 3.2, 4.25, 3},         {"soc", 0, 100, 1},
  };
  FieldSettings field;
  field.odd_ids = true;
  field.reboot_every_s = 3600;
  field.drift_ppm = 20000;
  double highest_nh3 = 0, lowest_nh3 = 1e300;
  for (int index = 0; index < 4; ++index) {
    const Board board = make_board(field, index);
    for (double t = 0; t < 2 * 86400; t += 37.7) {
      const std::string line = record_line(board, t);
      const JsonValue record = parse_json(line);
      ASSERT_TRUE(record.is_object()) << line;
      ASSERT_EQ(record.members.size(), kRecordKeys.size()) << line;
      for (std::size_t i = 0; i < kRecordKeys.size(); ++i) EXPECT_EQ(record.members[i].first, kRecordKeys[i]);
      EXPECT_EQ(record.find("deviceId")->text, board.device_id);
      for (const Range& r : ranges) {
        const JsonValue* v = record.find(r.key);
        ASSERT_EQ(v->kind, JsonValue::Kind::number) << r.key;
        const double x = number_text_to_double(v->text);
        ASSERT_TRUE(std::isfinite(x) && x >= r.lo && x <= r.hi) << r.key << " = " << v->text << " at t=" << t;
        const auto point = v->text.find('.');
        const int decimals = point == std::string::npos ? 0 : static_cast<int>(v->text.size() - point - 1);
        ASSERT_LE(decimals, r.max_decimals) << r.key << " = " << v->text;
        ASSERT_EQ(v->text.find('e'), std::string::npos) << r.key << " = " << v->text;
      }
      const double nh3 = true_nh3_ppb(board, t);
      highest_nh3 = std::max(highest_nh3, nh3);
      lowest_nh3 = std::min(lowest_nh3, nh3);
    }
  }
  EXPECT_GT(highest_nh3, 3 * lowest_nh3);  // drifts and bursts, not a flat line
}

TEST(BoardsGenerator, CounterRunsAtTheBoardsRateAndRestartsAtReboots) {
  FieldSettings field;
  field.drift_ppm = 20000;
  field.reboot_every_s = 600;
  std::set<double> drifts;
  for (int index = 0; index < 6; ++index) {
    const Board board = make_board(field, index);
    EXPECT_LE(std::abs(board.drift), 0.02);
    drifts.insert(board.drift);
    long long reboots = 0;
    Reading previous = reading_at(board, 0);
    EXPECT_EQ(previous.boot, 0);
    for (double t = 1; t <= 7200; t += 1) {
      const Reading r = reading_at(board, t);
      if (r.boot == previous.boot) {
        // One second of PC time is 1000 * (1 + drift) counter ms, to within the flooring.
        EXPECT_NEAR(static_cast<double>(r.ts_ms - previous.ts_ms), 1000 * (1 + board.drift), 1.0) << t;
      } else {
        ++reboots;
        EXPECT_EQ(r.boot, previous.boot + 1);
        EXPECT_LT(r.ts_ms, kBootToFirstRecordMs + 1100);
        // Far enough back for the station to take it for a restart.
        EXPECT_LT(r.ts_ms, previous.ts_ms - 2000);
        EXPECT_NE(connection_epoch(board, t), connection_epoch(board, t - 1));
      }
      previous = r;
    }
    EXPECT_GE(reboots, 10);
    EXPECT_LE(reboots, 13);
  }
  EXPECT_EQ(drifts.size(), 6u);  // every board has its own crystal
}

TEST(BoardsGenerator, EventCountsMatchTheEventTimes) {
  FieldSettings field;
  field.reconnect_every_s = 7;
  field.burst_every_s = 10;
  field.burst_hold_s = 3;
  for (int index = 0; index < 5; ++index) {
    const Board board = make_board(field, index);
    long long n = 0;
    for (double t = 0; t < 500; t += 0.01) {
      while (event_time(board.reconnects, n + 1) <= t) ++n;
      ASSERT_EQ(events_until(board.reconnects, t), n) << "t=" << t;
      ASSERT_EQ(connection_epoch(board, t).reconnect, n);
    }
    // Records due inside a hold window leave at its end, others at once.
    for (long long w = 1; w < 40; ++w) {
      const double start = event_time(board.holds, w);
      EXPECT_DOUBLE_EQ(release_time_s(board, start + 1), start + 3);
      EXPECT_DOUBLE_EQ(release_time_s(board, start + 3.5), start + 3.5);
    }
  }
}

TEST(BoardsGenerator, OddDeviceIdsAndTheirJournalNames) {
  FieldSettings field;
  field.odd_ids = true;
  const std::pair<std::string, std::string> expected[] = {
      {"SIM-001", "SIM-001"},           {"lab/SIM-002", "lab_SIM-002"},
      {"..", "__"},                     {"\xc3\x89table-SIM-004", "\xc3\x89table-SIM-004"},
      {"SIM-005", "SIM-005"},           {"lab/SIM-006", "lab_SIM-006"},
      {"...", "___"},                   {"\xc3\x89table-SIM-008", "\xc3\x89table-SIM-008"},
  };
  std::set<std::string> journals;
  for (int i = 0; i < 8; ++i) {
    const std::string id = device_id_for(field, i);
    EXPECT_EQ(id, expected[i].first);
    EXPECT_EQ(file_name_safe(id), expected[i].second);
    journals.insert(file_name_safe(id));
  }
  EXPECT_EQ(journals.size(), 8u);  // no two boards share a journal
  field.odd_ids = false;
  field.id_prefix = "barn-";
  EXPECT_EQ(device_id_for(field, 41), "barn-042");
}

// What the station's TCP reader makes of each bad line: the line it would cut (no line feed,
// not blank), then drop_invalid_utf8 + parse_json as it does.
TEST(BoardsFaults, BadLinesAreBadInTheirOwnWay) {
  FieldSettings field;
  field.bad_lines = 1;
  field.odd_ids = true;
  std::set<std::string> seen[3];
  for (int index = 0; index < 4; ++index) {
    const Board board = make_board(field, index);
    for (long long k = 0; k < 300; ++k) {
      const LinePlan plan = line_plan(field, board, k);
      ASSERT_NE(plan.bad_before, BadKind::none);
      std::string line;
      append_bad_line(line, plan.bad_before, board, reading_at(board, record_time_s(board, 1, k)), k);
      ASSERT_EQ(line.find('\n'), std::string::npos) << line;
      ASSERT_NE(line.find_first_not_of(" \t\r\v\f"), std::string::npos);
      seen[bad_index(plan.bad_before)].insert(line.substr(0, 12));
      const std::string text = drop_invalid_utf8(line);
      switch (plan.bad_before) {
        case BadKind::not_json:
          EXPECT_TRUE(is_valid_utf8(line)) << line;
          EXPECT_THROW(parse_json(text), JsonSyntaxError) << line;
          break;
        case BadKind::not_object:
          EXPECT_FALSE(parse_json(text).is_object()) << line;
          EXPECT_TRUE(ends_connection(plan.bad_before, false));
          break;
        case BadKind::invalid_utf8:
          EXPECT_FALSE(is_valid_utf8(line)) << line;
          EXPECT_THROW(parse_json(text), JsonSyntaxError) << line;
          EXPECT_FALSE(ends_connection(plan.bad_before, false));
          EXPECT_TRUE(ends_connection(plan.bad_before, true));
          break;
        case BadKind::none:
          break;
      }
    }
  }
  for (const auto& variants : seen) EXPECT_GE(variants.size(), 3u);  // each kind comes in several forms
}

TEST(BoardsFaults, BadKindsAndRatesFollowTheSettings) {
  struct Case {
    unsigned kinds;
    double rate;
  };
  for (const Case c : {Case{kBadKindsAll, 0.1}, Case{static_cast<unsigned>(BadKind::not_object), 0.3},
                       Case{static_cast<unsigned>(BadKind::not_json) | static_cast<unsigned>(BadKind::invalid_utf8), 0.02},
                       Case{kBadKindsAll, 0}}) {
    FieldSettings field;
    field.bad_lines = c.rate;
    field.bad_kinds = c.kinds;
    const Board board = make_board(field, 0);
    constexpr int N = 20000;
    int bad = 0;
    unsigned kinds_seen = 0;
    for (long long k = 0; k < N; ++k) {
      const BadKind kind = line_plan(field, board, k).bad_before;
      if (kind == BadKind::none) continue;
      ++bad;
      kinds_seen |= static_cast<unsigned>(kind);
    }
    EXPECT_NEAR(static_cast<double>(bad) / N, c.rate, 0.01) << c.kinds;
    EXPECT_EQ(kinds_seen, c.rate > 0 ? c.kinds : 0u);
  }
}

TEST(BoardsFaults, MissingKeysNeverIncludeTheDeviceId) {
  FieldSettings field;
  field.missing_keys = 0.3;
  const Board board = make_board(field, 1);
  constexpr int N = 5000;
  int short_records = 0;
  for (long long k = 0; k < N; ++k) {
    const std::uint16_t missing = line_plan(field, board, k).missing;
    const JsonValue record = parse_json(record_line(board, static_cast<double>(k), missing));
    ASSERT_EQ(record.find("deviceId")->text, board.device_id);
    const auto dropped = kRecordKeys.size() - record.members.size();
    ASSERT_LE(dropped, 3u);
    ASSERT_EQ(dropped, static_cast<std::size_t>(std::popcount(missing)));
    for (std::size_t i = 0; i < kRecordKeys.size(); ++i)
      ASSERT_EQ(record.find(kRecordKeys[i]) == nullptr, ((missing >> i) & 1u) != 0);
    short_records += dropped > 0;
  }
  EXPECT_NEAR(static_cast<double>(short_records) / N, 0.3, 0.03);
}

}  // namespace
}  // namespace nh3::boards
