// The JSON reader of the telemetry listeners (TCP lines and WebSocket messages).
//
// Accepts standard JSON with white space around one value, plus the literals NaN, Infinity and
// -Infinity as numbers. A key repeated in one object keeps its last value. Numbers keep their
// exact text, so an integer of any length is written back digit for digit.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nh3::ground {

struct JsonMember;

// A JSON value as a plain tree. Its containers hold JsonValue and JsonMember, which are not yet
// complete where they are declared: std::vector allows that (std::pair would not), so the tree
// compiles with any standard library.
struct JsonValue {
  enum class Kind : unsigned char { null, boolean, number, string, array, object };

  Kind kind = Kind::null;
  bool boolean = false;
  std::string text;                                         // string: its characters; number: its exact text
  std::vector<JsonValue> items;                             // array elements
  std::vector<JsonMember> members;                          // object: unique keys, first-seen order

  bool is_object() const { return kind == Kind::object; }
  // The member's value, or nullptr when the object has no such key.
  const JsonValue* find(std::string_view key) const;
};

// One member of an object: its key and its value (named like a pair's halves).
struct JsonMember {
  std::string first;
  JsonValue second;

  JsonMember() = default;
  JsonMember(std::string key, JsonValue value) : first(std::move(key)), second(std::move(value)) {}
};

// The text is not JSON (or not one value): the listeners report the line and go on.
struct JsonSyntaxError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Nesting deeper than this is refused with a plain std::runtime_error (not a syntax error),
// which ends the connection like any other failure of the reader.
inline constexpr int kJsonMaxDepth = 512;

// Parses one JSON text (valid UTF-8). Throws JsonSyntaxError or std::runtime_error.
JsonValue parse_json(std::string_view text);

// Compact JSON text of a value, numbers in their exact text ("[1,\"a\",null]").
std::string to_compact_json(const JsonValue& value);

}  // namespace nh3::ground
