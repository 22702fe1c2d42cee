// Writing the JSON that travels to the page: RapidJSON's Writer over a string buffer, and the
// small helpers every answer uses. Doubles that are NaN or infinite have no JSON form: callers
// write a missing number as null.
#pragma once

#include <map>
#include <optional>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <string>
#include <string_view>
#include <vector>

namespace nh3::dashboard {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

inline void write_text(JsonWriter& w, std::string_view text) {
  w.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}
inline void write_key(JsonWriter& w, std::string_view key) {
  w.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
}
inline void write_raw(JsonWriter& w, std::string_view json, rapidjson::Type type) {
  w.RawValue(json.data(), json.size(), type);
}

// A JSON text made by fill(writer), which must write exactly one value.
template <class Fill>
std::string json_of(Fill&& fill) {
  rapidjson::StringBuffer buffer;
  JsonWriter writer(buffer);
  fill(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

std::string json_string(std::string_view text);                       // "\"text\""
std::string json_string_list(const std::vector<std::string>& items);  // ["a","b"]
std::string json_whole_or_null(std::optional<long long> value);       // 12 or null

// The data of the download trigger: {"filename": name, "content": text}; the browser saves the
// text under the name.
std::string json_download_file(std::string_view filename, std::string_view content);

// The data of the download trigger for a file fetched from the station: {"filename": name,
// "url": url}; the browser saves what the URL answers under the name.
std::string json_download_link(std::string_view filename, std::string_view url);

// {"key": "text", ...}
std::string json_text_map(const std::map<std::string, std::string>& map);

// Makes a JSON text safe inside an HTML <script> element (every "<" becomes "\u003c").
std::string json_for_script_element(std::string json);

}  // namespace nh3::dashboard
