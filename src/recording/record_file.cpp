#include "recording/record_file.h"

#include "journal/store.h"
#include "ground/local_time.h"
#include "ground/number_text.h"
#include "journal/format.h"

namespace nh3::recording {

using namespace nh3::ground;
using namespace nh3::journal;
using namespace nh3::tables;

namespace fs = std::filesystem;

namespace {
bool is_separator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

// The field with "~" or "~/..." expanded; other texts as they are (empty stays empty).
std::string expanded(const std::string& field) {
  if (field.empty() || field[0] != '~' || (field.size() > 1 && !is_separator(field[1]))) return field;
  const auto home = home_dir();
  if (!home) return field;
  return utf8_from_path(*home) + field.substr(1);
}

fs::path normalised_absolute(const fs::path& path) {
  // Absolute first: lexically_normal keeps a leading ".." of a relative path.
  return fs::absolute(path).lexically_normal();
}
}  // namespace

std::string record_folder_text(const std::optional<std::string>& field) {
  const std::string text = expanded(field.value_or(std::string()));
  return text.empty() ? std::string(".") : text;
}

fs::path record_folder(const std::optional<std::string>& field) { return path_from_utf8(record_folder_text(field)); }

bool prepare_record_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  return fs::is_directory(folder, ec);
}

fs::path record_path_as_is(const fs::path& folder, std::string_view device_text, std::string_view day) {
  const fs::path device = path_from_utf8(device_text);
  std::string file(day);
  file += '_';
  file += device_text;
  file += ".csv";
  return normalised_absolute(folder / device / path_from_utf8(file));
}

fs::path record_path(const fs::path& folder, std::string_view device, std::optional<std::string_view> day) {
  const std::string today = day ? std::string() : format_day_digits(local_now());
  return record_path_as_is(folder, file_name_safe(device), day ? *day : std::string_view(today));
}

void ensure_record_header(const fs::path& path) {
  static const std::string header = std::string(kRecordHeader) + std::string(ground::kLineEnd);
  // The device folder first (creating an existing folder changes nothing), then the one
  // header test-and-write of the station under file_mutex.
  fs::create_directories(path.parent_path());
  ensure_header(path, header);
}

}  // namespace nh3::recording
