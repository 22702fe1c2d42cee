/*
 * Parses JSON text into the JsonValue tree with RapidJSON's SAX reader, and writes a tree back as
 * compact JSON. parse_json drives TreeBuilder, which keeps a stack of pointers to the containers
 * being filled. Key adds a member slot that the next value event fills, and an array gets a new
 * item for each value. Numbers keep their source text, and objects with repeated keys are merged
 * when they close. Nesting beyond JSON_MAX_DEPTH, or any NaN or Infinity spelling other than the
 * three exact ones, stops the parse with its own error.
 */
#include "intake/json.h"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <unordered_map>

namespace nh3 {

// This is a linear search in member order. After the merge in parsing, each key occurs once, so
// the first match is the only one.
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
void merge_repeated_keys(std::vector<std::pair<std::string, JsonValue>>& members) {
  if (members.size() < 2) return;
  std::vector<std::pair<std::string, JsonValue>> merged;
  merged.reserve(members.size());
  // Objects of 16 or fewer members use a linear scan; larger ones index first positions in a hash
  // map. Example: a=1, b=2, a=3 becomes a=3, b=2.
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
      // try_emplace stores merged.size() as the position only when the key is seen for the first
      // time.
      auto [it, fresh] = position.try_emplace(member.first, merged.size());
      if (fresh) merged.push_back(std::move(member));
      else merged[it->second].second = std::move(member.second);
    }
  }
  members = std::move(merged);
}

// Each SAX callback returns true to continue. Returning false aborts Parse, and stop tells
// parse_json why.
class TreeBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TreeBuilder> {
 public:
  enum class Stop { none, bad_number, too_deep };

  JsonValue root;
  Stop stop = Stop::none;

  bool Null() { return put(JsonValue{}); }
  bool Bool(bool b) {
    JsonValue v;
    v.kind = JsonValue::Kind::boolean;
    v.boolean = b;
    return put(std::move(v));
  }
  // This callback is used instead of the numeric ones because of kParseNumbersAsStringsFlag, so
  // the number keeps its exact text.
  bool RawNumber(const char* str, rapidjson::SizeType length, bool) {
    std::string_view text(str, length);
    if (!is_acceptable_number_text(text)) {
      stop = Stop::bad_number;
      return false;
    }
    JsonValue v;
    v.kind = JsonValue::Kind::number;
    v.text.assign(text);
    return put(std::move(v));
  }
  bool String(const char* str, rapidjson::SizeType length, bool) {
    JsonValue v;
    v.kind = JsonValue::Kind::string;
    v.text.assign(str, length);
    return put(std::move(v));
  }
  bool Key(const char* str, rapidjson::SizeType length, bool) {
    // Appends a member whose value is a null placeholder; the next value event fills it through
    // slot().
    stack_.back()->members.emplace_back(std::string(str, length), JsonValue{});
    return true;
  }
  bool StartObject() { return open(JsonValue::Kind::object); }
  bool EndObject(rapidjson::SizeType) {
    // Repeated keys are merged only here, once all of the object's members are present.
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
  // These pointers point into parent vectors. They stay valid because a container gets children
  // only while it is innermost, so no vector that holds a stacked element grows.
  std::vector<JsonValue*> stack_;  // containers being filled, innermost last

  JsonValue* slot() {
    // With an empty stack, the value being read is the top-level value.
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
    // When the stack already holds JSON_MAX_DEPTH containers, the new one is refused, so at most
    // that many containers nest.
    if (static_cast<int>(stack_.size()) >= JSON_MAX_DEPTH) {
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
    // Numbers are written back as their source text, including NaN or Infinity when the parse
    // accepted them.
    case JsonValue::Kind::number: out += v.text; return;
    case JsonValue::Kind::string: {
      // Strings go through RapidJSON's Writer, so quoting and escaping follow its rules.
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
        // Keys reuse the string path by wrapping each one in a temporary string value.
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

JsonValue parse_json(std::string_view text) {
  // Numbers as strings keep the exact text, and iterative parsing keeps the reader off the call
  // stack; TreeBuilder sets the depth limit.
  constexpr unsigned kFlags = rapidjson::kParseNanAndInfFlag | rapidjson::kParseNumbersAsStringsFlag |
                              rapidjson::kParseIterativeFlag;
  rapidjson::MemoryStream stream(text.data(), text.size());
  rapidjson::Reader reader;
  TreeBuilder builder;
  if (reader.Parse<kFlags>(stream, builder)) {
    // RapidJSON takes a NUL byte for the end of the text: anything from there on is extra text.
    if (stream.Tell() != text.size()) throw JsonSyntaxError("extra data after the value");
    return std::move(builder.root);
  }
  // Excessive depth is reported as a runtime_error, not a JsonSyntaxError, so callers that catch
  // only syntax errors let it pass on.
  if (builder.stop == TreeBuilder::Stop::too_deep) throw std::runtime_error("JSON nested too deeply");
  if (builder.stop == TreeBuilder::Stop::bad_number)
    throw JsonSyntaxError("invalid number at offset " + std::to_string(reader.GetErrorOffset()));
  throw JsonSyntaxError(std::string(rapidjson::GetParseError_En(reader.GetParseErrorCode())) + " at offset " +
                        std::to_string(reader.GetErrorOffset()));
}

std::string to_compact_json(const JsonValue& value) {
  std::string out;
  write_compact(value, out);
  return out;
}

}  // namespace nh3
