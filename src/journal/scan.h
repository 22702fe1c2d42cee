// Reading one journal file into a table, and re-reading it after it has grown by parsing only
// the bytes appended since. Journals only grow (the journal writer appends whole lines), so a
// re-read starts where the last complete line of the previous read ended, once the file is
// recognised: it is not shorter than that end, its header bytes are the same, and so are the
// last 4 KiB before that end. On any doubt the whole file is read again. Either way the table is
// the one a read of the whole file gives.
//
// A last line without its line end (another program still writing it) is read like any line but
// not kept as read: the next re-read starts before it and reads it again, complete or not. So
// are the line of a quoted field still open at the end and every line after it (journal_parse.h):
// the quote may yet close.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tables/device_table.h"
#include "ground/thread_annotations.h"
#include "journal/format.h"
#include "journal/parse.h"

namespace nh3::journal {

// A journal as last read with success: what any later result can need (the last `keep` rows)
// and what recognises the file when it is read again. Never changed once made.
struct CachedJournal {
  std::vector<tables::ColumnInfo> columns;  // the columns kept
  std::size_t header_fields = 0;    // fields the header names
  std::string head;                // file bytes through the header line's end
  bool header_ended = false;       // false: the header is the last, unended line (no re-read from here)
  std::uint64_t complete_end = 0;  // offset just past the last line end read
  std::string before_end;          // the file bytes just before complete_end, up to 4 KiB
  tables::DeviceTable complete_rows;       // the last `keep` rows of the lines ended before complete_end
  tables::DeviceTable table;               // what that read gave: the last `keep` rows of complete_rows and
                                   // of the rows of lines not complete yet

  // Memory held: column storage (counted once where shared) and texts.
  std::size_t bytes() const;
};

// What one read of the file found, before it is combined with the previous read.
struct JournalScan {
  bool continues = false;  // rows follow base's complete_rows; header and columns are base's
  std::vector<tables::ColumnInfo> columns;
  std::size_t header_fields = 0;
  std::string head;
  bool header_ended = false;
  std::uint64_t complete_end = 0;
  std::string before_end;
  tables::DeviceTable complete_rows;  // rows of the lines ended in the bytes read (the last `keep`)
  tables::DeviceTable tail;           // the rows of lines not complete yet (the last `keep`): an unended
                              // last line, or the lines after a quoted field still open
};

// Reads the file, continuing base when it is recognised. Holds no lock: call it with file_mutex
// held. Empty when the read fails: the file cannot be opened or read, is not a regular file, has
// no header line, holds bytes that are not UTF-8, or has a stray quote in its header line.
std::optional<JournalScan> scan_journal(const std::filesystem::path& path, const CachedJournal* base,
                                        std::size_t keep) REQUIRES(file_mutex);

// The new cached state: the scan alone, or base continued by it. No file access, no lock.
std::shared_ptr<const CachedJournal> combine_scan(const std::shared_ptr<const CachedJournal>& base,
                                                  JournalScan scan, std::size_t keep);

// The last `keep` rows of a followed by b (same columns in the same order).
tables::DeviceTable append_rows(const tables::DeviceTable& a, const tables::DeviceTable& b, std::size_t keep);

}  // namespace nh3::journal
