/*
 * Builds the small JSON texts the page uses. Strings, string lists, text maps and download
 * descriptors all go through json_of and the writer helpers, so escaping happens in one place.
 * json_for_script_element makes a JSON text fit inside a script element.
 */
#include "dashboard/json_text.h"

namespace nh3::dashboard {


std::string json_string(std::string_view text) {
  return json_of([&](JsonWriter& w) { write_text(w, text); });
}

std::string json_string_list(const std::vector<std::string>& items) {
  return json_of([&](JsonWriter& w) {
    w.StartArray();
    for (const auto& item : items) write_text(w, item);
    w.EndArray();
  });
}

std::string json_whole_or_null(std::optional<long long> value) {
  // An empty optional becomes the JSON literal null: nullopt gives "null", and 42 gives "42".
  return value ? std::to_string(*value) : std::string("null");
}

std::string json_download_file(std::string_view filename, std::string_view content) {
  return json_of([&](JsonWriter& w) {
    w.StartObject();
    write_key(w, "filename");
    write_text(w, filename);
    write_key(w, "content");
    write_text(w, content);
    w.EndObject();
  });
}

std::string json_download_link(std::string_view filename, std::string_view url) {
  return json_of([&](JsonWriter& w) {
    w.StartObject();
    write_key(w, "filename");
    write_text(w, filename);
    write_key(w, "url");
    write_text(w, url);
    w.EndObject();
  });
}

std::string json_text_map(const std::map<std::string, std::string>& map) {
  return json_of([&](JsonWriter& w) {
    w.StartObject();
    for (const auto& [key, text] : map) {
      write_key(w, key);
      write_text(w, text);
    }
    w.EndObject();
  });
}

std::string json_for_script_element(std::string json) {
  // Not only "</script>": "<!--" then "<script" would also change how the page is parsed. In JSON
  // text a "<" is always inside a string, where \u003c means the same.
  for (std::size_t at = json.find('<'); at != std::string::npos; at = json.find('<', at + 6))
    json.replace(at, 1, "\\u003c");
  return json;
}

}  // namespace nh3::dashboard
