/*
 * Names live journal files and defines the shared file lock. file_name_safe replaces unsafe bytes
 * one for one and leaves bytes from 0x80 up untouched, so UTF-8 ids keep their characters.
 * live_file_name wraps the result as live_{id}.csv and journal_path joins it to the data
 * directory. device_of_file_name strips the same prefix and suffix off again.
 */
#include "journal/format.h"

#include "ground/platform.h"

namespace nh3::journal {


namespace {
constexpr std::string_view kPrefix = "live_";
constexpr std::string_view kSuffix = ".csv";
}  // namespace

ground::Mutex file_mutex;

std::string file_name_safe(std::string_view device_id) {
  std::string safe(device_id);
  bool dots_only = !safe.empty();
  for (char& c : safe) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
        c == '>' || c == '|')
      c = '_';
    if (c != '.') dots_only = false;
  }
  // For example ".." becomes "__", so an id cannot name the current or parent directory.
  if (dots_only)
    for (char& c : safe) c = '_';
  return safe;
}

std::string live_file_name(std::string_view device) {
  std::string name(kPrefix);
  name += file_name_safe(device);
  name += kSuffix;
  return name;
}

std::filesystem::path journal_path(const std::filesystem::path& data_dir, std::string_view device) {
  return data_dir / ground::path_from_utf8(live_file_name(device));
}

std::optional<std::string> device_of_file_name(std::string_view file_name) {
  if (file_name.size() < kPrefix.size() + kSuffix.size() || !file_name.starts_with(kPrefix) ||
      !file_name.ends_with(kSuffix))
    return std::nullopt;
  return std::string(file_name.substr(kPrefix.size(), file_name.size() - kPrefix.size() - kSuffix.size()));
}

}  // namespace nh3::journal
