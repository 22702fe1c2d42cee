// What goes wrong on the line, record by record: a bad line slipped in before a record, keys
// missing from a record. Pure functions of the settings, the board and the record's number.
//
// The three kinds of bad lines, each of which a station must survive:
//   not_json      a record cut short, two records run together, or a firmware log line
//   not_object    valid JSON that is not an object (an array of values, a number, a text, null)
//   invalid_utf8  serial noise: a record whose opening brace became bytes that are not UTF-8,
//                 or a run of such bytes alone; with those bytes dropped it is still not JSON
// None holds a line feed and none is blank, so each is exactly one line of the TCP stream.
#pragma once

#include <cstdint>
#include <string>

#include "boards/board_model.h"
#include "boards/fleet_plan.h"

namespace nh3::boards {

struct LinePlan {
  BadKind bad_before = BadKind::none;  // a bad line of this kind goes just before the record
  std::uint16_t missing = 0;           // keys left out of the record (bits as in record_json.h)
};

LinePlan line_plan(const FieldSettings& field, const Board& board, long long k);

// Appends the bad line of the given kind that board sends before record k (no line end).
void append_bad_line(std::string& out, BadKind kind, const Board& board, const Reading& r, long long k);

// Whether the station ends the connection after a bad line of this kind: a value that is not
// an object always does; bytes that are not UTF-8 do in a WebSocket text message.
bool ends_connection(BadKind kind, bool websocket);

}  // namespace nh3::boards
