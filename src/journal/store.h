// The one way the station adds to its CSV files (live journals and record files): a header
// written once into a missing or empty file, and appends retried 3 times, 50 ms apart.
// Every access holds file_mutex (format.h) for exactly one file operation; the waits hold no lock.
#pragma once

#include <filesystem>
#include <string_view>

#include "ground/thread_annotations.h"
#include "journal/format.h"

namespace nh3::journal {

inline constexpr int kAppendAttempts = 3;

// Under file_mutex: when the file is missing or has 0 bytes, writes header_line (line end
// included) as its whole content. A file with any content is left untouched. A write that
// fails leaves the file empty (or missing), never with part of the header.
// Throws std::filesystem::filesystem_error / std::runtime_error when the file cannot be
// tested or written.
void ensure_header(const std::filesystem::path& path, std::string_view header_line) EXCLUDES(file_mutex);

// Appends text in up to kAppendAttempts attempts, each under file_mutex (open, write, close),
// waiting 50 ms without the lock after each failed attempt. True when an attempt succeeded,
// that is when the whole text is in the file; a failed attempt leaves the file as it was.
bool append_with_retries(const std::filesystem::path& path, std::string_view text) EXCLUDES(file_mutex);

// ensure_header with the live journal's header line (kLiveHeader and the line end).
void ensure_live_header(const std::filesystem::path& path) EXCLUDES(file_mutex);

}  // namespace nh3::journal
