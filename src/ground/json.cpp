#include "ground/json.h"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "ground/text.h"
#include "ground/utf8.h"

namespace nh3::ground {

const JsonValue* JsonValue::find(std::string_view key) const {
  for (const auto& [name, value] : members)
    if (name == key) return &value;
  return nullptr;
}

namespace {

// RapidJSON lets through "Inf", "-NaN", "NaN.5" and the like with kParseNanAndInfFlag.
bool is_acceptable_number_text(std::string_view text) {
  const char first = text.front() == '-' && text.size() > 1 ? text[1] : text.front();
  if (first != 'N' && first != 'I') return true;
  return text == "NaN" || text == "Infinity" || text == "-Infinity";
}

// Keeps the last value of every repeated key, at the place the key was first seen.
void merge_repeated_keys(std::vector<JsonMember>& members) {
  if (members.size() < 2) return;
  std::vector<JsonMember> merged;
  merged.reserve(members.size());
  if (members.size() <= 16) {
    for (auto& member : members) {
      auto it = merged.begin();
      while (it != merged.end() && it->first != member.first) ++it;
      if (it == merged.end()) merged.push_back(std::move(member));
      else it->second = std::move(member.second);
    }
  } else {
    std::unordered_map<std::string, std::size_t> position;
    position.reserve(members.size());
    for (auto& member : members) {
      auto [it, fresh] = position.try_emplace(member.first, merged.size());
      if (fresh) merged.push_back(std::move(member));
      else merged[it->second].second = std::move(member.second);
    }
  }
  members = std::move(merged);
}

// A number RapidJSON refuses as too big for a double ("1e400", "0e400", 310-digit integers) is
// still JSON: the text is read again with "0" and spaces standing in for it (same length, so
// offsets hold), and the number keeps its own text in the tree.
struct StandIn {
  std::size_t end;  // offset just past the stand-in "0"
  std::string number;
};

// Length of the JSON number at text[i], or 0 when none starts there.
std::size_t json_number_length(std::string_view text, std::size_t i) {
  const std::size_t n = text.size();
  std::size_t j = i;
  if (j < n && text[j] == '-') ++j;
  if (j < n && text[j] == '0') {
    ++j;
  } else if (j < n && text[j] >= '1' && text[j] <= '9') {
    while (j < n && is_digit(text[j])) ++j;
  } else {
    return 0;
  }
  if (j + 1 < n && text[j] == '.' && is_digit(text[j + 1])) {
    j += 2;
    while (j < n && is_digit(text[j])) ++j;
  }
  if (j < n && (text[j] == 'e' || text[j] == 'E')) {
    std::size_t k = j + 1;
    if (k < n && (text[k] == '+' || text[k] == '-')) ++k;
    if (k < n && is_digit(text[k])) {
      while (k < n && is_digit(text[k])) ++k;
      j = k;
    }
  }
  return j - i;
}

// Puts stand-ins for every number from offset `from` on (a value starts there, outside any
// string), writing them into `text`.
std::vector<StandIn> stand_in_numbers(std::string& text, std::size_t from) {
  std::vector<StandIn> stand_ins;
  std::size_t i = from;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      for (++i; i < text.size(); ++i) {
        if (text[i] == '\\') ++i;
        else if (text[i] == '"') break;
      }
      ++i;
    } else if (const std::size_t length = (c == '-' || is_digit(c)) ? json_number_length(text, i) : 0) {
      stand_ins.push_back({i + 1, text.substr(i, length)});
      text[i] = '0';
      std::fill(text.begin() + static_cast<std::ptrdiff_t>(i + 1), text.begin() + static_cast<std::ptrdiff_t>(i + length), ' ');
      i += length;
    } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      while (i < text.size() && ((text[i] >= 'A' && text[i] <= 'Z') || (text[i] >= 'a' && text[i] <= 'z') || is_digit(text[i])))
        ++i;  // a word (true, NaN, Infinity, or junk) with its digits
    } else {
      ++i;
    }
  }
  return stand_ins;
}

class TreeBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TreeBuilder> {
 public:
  enum class Stop { none, bad_number, bad_string, too_deep };

  TreeBuilder(const rapidjson::MemoryStream& stream, const std::vector<StandIn>& stand_ins)
      : stream_(stream), stand_ins_(stand_ins) {}

  JsonValue root;
  Stop stop = Stop::none;

  bool Null() { return put(JsonValue{}); }
  bool Bool(bool b) {
    JsonValue v;
    v.kind = JsonValue::Kind::boolean;
    v.boolean = b;
    return put(std::move(v));
  }
  bool RawNumber(const char* str, rapidjson::SizeType length, bool) {
    std::string_view text(str, length);
    const std::size_t end = stream_.Tell();
    while (next_stand_in_ < stand_ins_.size() && stand_ins_[next_stand_in_].end < end) ++next_stand_in_;
    if (next_stand_in_ < stand_ins_.size() && stand_ins_[next_stand_in_].end == end)
      text = stand_ins_[next_stand_in_].number;
    if (!is_acceptable_number_text(text)) {
      stop = Stop::bad_number;
      return false;
    }
    JsonValue v;
    v.kind = JsonValue::Kind::number;
    v.text.assign(text);
    return put(std::move(v));
  }
  // The text is UTF-8, but a \u escape of half a surrogate pair decodes to bytes that are not:
  // such a string is refused like RapidJSON refuses a lone first half.
  bool String(const char* str, rapidjson::SizeType length, bool) {
    if (!is_valid_utf8(std::string_view(str, length))) return refuse_string();
    JsonValue v;
    v.kind = JsonValue::Kind::string;
    v.text.assign(str, length);
    return put(std::move(v));
  }
  bool Key(const char* str, rapidjson::SizeType length, bool) {
    if (!is_valid_utf8(std::string_view(str, length))) return refuse_string();
    stack_.back()->members.emplace_back(std::string(str, length), JsonValue{});
    return true;
  }
  bool StartObject() { return open(JsonValue::Kind::object); }
  bool EndObject(rapidjson::SizeType) {
    merge_repeated_keys(stack_.back()->members);
    stack_.pop_back();
    return true;
  }
  bool StartArray() { return open(JsonValue::Kind::array); }
  bool EndArray(rapidjson::SizeType) {
    stack_.pop_back();
    return true;
  }

 private:
  const rapidjson::MemoryStream& stream_;
  const std::vector<StandIn>& stand_ins_;
  std::size_t next_stand_in_ = 0;
  std::vector<JsonValue*> stack_;  // containers being filled, innermost last

  bool refuse_string() {
    stop = Stop::bad_string;
    return false;
  }

  JsonValue* slot() {
    if (stack_.empty()) return &root;
    JsonValue* parent = stack_.back();
    if (parent->kind == JsonValue::Kind::array) return &parent->items.emplace_back();
    return &parent->members.back().second;  // Key() made the slot
  }
  bool put(JsonValue&& v) {
    *slot() = std::move(v);
    return true;
  }
  bool open(JsonValue::Kind kind) {
    if (static_cast<int>(stack_.size()) >= kJsonMaxDepth) {
      stop = Stop::too_deep;
      return false;
    }
    JsonValue* v = slot();
    v->kind = kind;
    stack_.push_back(v);
    return true;
  }
};

void write_compact(const JsonValue& v, std::string& out) {
  switch (v.kind) {
    case JsonValue::Kind::null: out += "null"; return;
    case JsonValue::Kind::boolean: out += v.boolean ? "true" : "false"; return;
    case JsonValue::Kind::number: out += v.text; return;
    case JsonValue::Kind::string: {
      rapidjson::StringBuffer buffer;
      rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
      writer.String(v.text.data(), static_cast<rapidjson::SizeType>(v.text.size()));
      out.append(buffer.GetString(), buffer.GetSize());
      return;
    }
    case JsonValue::Kind::array: {
      out += '[';
      for (std::size_t i = 0; i < v.items.size(); ++i) {
        if (i) out += ',';
        write_compact(v.items[i], out);
      }
      out += ']';
      return;
    }
    case JsonValue::Kind::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, value] : v.members) {
        if (!first) out += ',';
        first = false;
        write_compact(JsonValue{JsonValue::Kind::string, false, key, {}, {}}, out);
        out += ':';
        write_compact(value, out);
      }
      out += '}';
      return;
    }
  }
}

}  // namespace

namespace {
constexpr unsigned kFlags = rapidjson::kParseNanAndInfFlag | rapidjson::kParseNumbersAsStringsFlag |
                            rapidjson::kParseIterativeFlag;

// One reading of text. Gives the offset of a number too big for RapidJSON instead, if any.
std::optional<JsonValue> read_json(std::string_view text, const std::vector<StandIn>& stand_ins,
                                   std::size_t& too_big_at) {
  rapidjson::MemoryStream stream(text.data(), text.size());
  rapidjson::Reader reader;
  TreeBuilder builder(stream, stand_ins);
  if (reader.Parse<kFlags>(stream, builder)) {
    // RapidJSON takes a NUL byte for the end of the text: anything from there on is extra text.
    if (stream.Tell() != text.size()) throw JsonSyntaxError("extra data after the value");
    return std::move(builder.root);
  }
  if (builder.stop == TreeBuilder::Stop::too_deep) throw std::runtime_error("JSON nested too deeply");
  if (builder.stop == TreeBuilder::Stop::bad_number)
    throw JsonSyntaxError("invalid number at offset " + std::to_string(reader.GetErrorOffset()));
  if (builder.stop == TreeBuilder::Stop::bad_string)
    throw JsonSyntaxError("half a surrogate pair in a string before offset " + std::to_string(reader.GetErrorOffset()));
  if (reader.GetParseErrorCode() == rapidjson::kParseErrorNumberTooBig) {
    too_big_at = reader.GetErrorOffset();
    return std::nullopt;
  }
  throw JsonSyntaxError(std::string(rapidjson::GetParseError_En(reader.GetParseErrorCode())) + " at offset " +
                        std::to_string(reader.GetErrorOffset()));
}
}  // namespace

JsonValue parse_json(std::string_view text) {
  std::size_t too_big_at = 0;
  if (auto value = read_json(text, {}, too_big_at)) return std::move(*value);
  // Everything before the refused number was read: stand-ins from there on, and once more.
  std::string copy(text);
  const std::vector<StandIn> stand_ins = stand_in_numbers(copy, too_big_at);
  if (auto value = read_json(copy, stand_ins, too_big_at)) return std::move(*value);
  throw JsonSyntaxError("number too big at offset " + std::to_string(too_big_at));
}

std::string to_compact_json(const JsonValue& value) {
  std::string out;
  write_compact(value, out);
  return out;
}

}  // namespace nh3::ground
