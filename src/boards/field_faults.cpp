/*
 * Plans and writes the faulty lines of simulated boards. line_plan decides, from the board key and
 * line index alone, whether a bad line comes before record k and which keys that record loses.
 * append_bad_line writes the bad line, and ends_connection tells whether that kind of line closes
 * the connection. The same board and index always give the same plan and text.
 */
#include "boards/field_faults.h"

#include <array>
#include <string_view>

#include "boards/record_json.h"
#include "boards/sim_random.h"

namespace nh3::boards {

LinePlan line_plan(const FieldSettings& field, const Board& board, long long k) {
  LinePlan plan;
  const auto index = static_cast<std::uint64_t>(k);
  // A line turns bad when its hash's fraction falls below the bad_lines rate. A second hash then
  // picks its kind from the kinds set in bad_kinds, taken in a fixed order. Example: with not_json
  // and invalid_utf8 set, n is 2 and that hash modulo 2 chooses between them.
  if (field.bad_lines > 0 && (field.bad_kinds & kBadKindsAll) != 0 &&
      unit(hash_of(board.key, kSaltBadLine, index)) < field.bad_lines) {
    BadKind kinds[3];
    int n = 0;
    for (const BadKind kind : {BadKind::not_json, BadKind::not_object, BadKind::invalid_utf8})
      if (field.bad_kinds & static_cast<unsigned>(kind)) kinds[n++] = kind;
    plan.bad_before = kinds[hash_of(board.key, kSaltBadKind, index) % static_cast<std::uint64_t>(n)];
  }
  if (field.missing_keys > 0) {
    const std::uint64_t h = hash_of(board.key, kSaltMissing, index);
    if (unit(h) < field.missing_keys) {
      // One to three of the 14 keys other than deviceId.
      const int count = 1 + static_cast<int>(mix64(h) % 3);
      // Two draws can pick the same bit, so fewer keys than count may go missing.
      for (int i = 0; i < count; ++i) plan.missing |= static_cast<std::uint16_t>(1u << (mix64(h + 1 + i) % kDeviceIdKey));
    }
  }
  return plan;
}

namespace {

constexpr std::array<std::string_view, 5> kLogLines = {
    "I (5123) wifi:connected with barn-net, aid = 3, channel 6, BW20, bssid = 3c:84:6a:11:22:33",
    "W (88210) ads1115: conversion not ready, retrying",
    "E (120334) i2c: i2c_master_cmd_begin(1480): timeout",
    "Guru Meditation Error: Core  1 panic'ed (LoadProhibited). Exception was unhandled.",
    "rst:0xc (SW_CPU_RESET),boot:0x13 (SPI_FAST_FLASH_BOOT)",
};
constexpr std::array<std::string_view, 5> kNotObjects = {"[1,2,3]", "42", "\"ok\"", "null", "true"};

}  // namespace

void append_bad_line(std::string& out, BadKind kind, const Board& board, const Reading& r, long long k) {
  const std::uint64_t h = mix64(hash_of(board.key, kSaltBadKind, static_cast<std::uint64_t>(k)));
  // For not_object and invalid_utf8, variant 0 gives one form and both other variants give the
  // second, so the second form appears about twice as often.
  const unsigned variant = static_cast<unsigned>(h % 3);
  switch (kind) {
    case BadKind::not_json: {
      if (variant == 0) {  // cut short: any proper, non-empty prefix of an object is not JSON
        std::string record;
        append_record_json(record, board.device_id, r);
        std::size_t cut = 1 + (h >> 8) % (record.size() - 1);
        while ((static_cast<unsigned char>(record[cut]) & 0xC0) == 0x80) --cut;  // whole characters only
        out.append(record, 0, cut);
      } else if (variant == 1) {  // two records with the line feed between them lost
        append_record_json(out, board.device_id, r);
        out.push_back(' ');
        append_record_json(out, board.device_id, r);
      } else {
        out.append(kLogLines[(h >> 8) % kLogLines.size()]);
      }
      return;
    }
    case BadKind::not_object:
      if (variant == 0) {  // the record's values as an array
        // std::to_string prints the double with six decimals, so the array reads like
        // [5123,21.400000].
        out.append("[").append(std::to_string(r.ts_ms)).append(",").append(std::to_string(r.nh3_kal_ppb)).append("]");
      } else {
        out.append(kNotObjects[(h >> 8) % kNotObjects.size()]);
      }
      return;
    case BadKind::invalid_utf8: {
      if (variant == 0) {  // a burst of noise: bytes that never occur in UTF-8
        // Example: (h >> 8) % 12 of 5 gives 9 bytes, each between 0xF8 and 0xFF.
        const std::size_t n = 4 + (h >> 8) % 12;
        for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<char>(0xF8 + (mix64(h + i) & 7)));
      } else {  // the opening brace hit by noise
        std::string record;
        append_record_json(record, board.device_id, r);
        record.replace(0, 1, "\xff\xfe");
        out.append(record);
      }
      return;
    }
    case BadKind::none:
      return;
  }
}

bool ends_connection(BadKind kind, bool websocket) {
  // not_object always ends the connection; invalid_utf8 ends it only on a WebSocket.
  return kind == BadKind::not_object || (websocket && kind == BadKind::invalid_utf8);
}

}  // namespace nh3::boards
