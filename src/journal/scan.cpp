/*
 * Reads a journal file into a scan and folds scans into a path's cached state. scan_journal
 * compares the file's first bytes with the cached header bytes, and the bytes just before the
 * cached end of complete lines with the cached copy of them. When both match, it parses only from
 * that end with the cached columns; otherwise it reads the whole file. Parsed rows are split into
 * complete rows and a tail from a last line without its line end. combine_scan appends the
 * complete rows to the cached ones through append_rows, and the tail goes only into the returned
 * table.
 */
#include "journal/scan.h"

#include <cstring>
#include <fstream>
#include <unordered_set>

namespace nh3::journal {

using namespace nh3::ground;
using namespace nh3::tables;

namespace fs = std::filesystem;

namespace {

// Bytes kept from just before the end of complete lines, compared on the next scan to tell an
// appended file from a rewritten one.
constexpr std::size_t kBeforeEndBytes = 4096;
constexpr std::size_t kChunk = 1 << 20;

// Room for appended rows left in a new column buffer: the buffer is copied when it runs out,
// which happens after a quarter of `keep` appended rows at most.
std::size_t room_for(std::size_t rows, std::size_t keep) {
  // Example: keep 10000 with 300 rows gives 1024; with 8000 rows it gives min(12501, 16000) =
  // 12501.
  return std::min(keep + keep / 4 + 1, std::max<std::size_t>(2 * rows, 1024));
}

bool read_at(std::ifstream& in, std::uint64_t offset, std::size_t n, std::string& out) {
  out.resize(n);
  // Clears the failed or end-of-file state of an earlier read, without which the seek and the read
  // would do nothing.
  in.clear();
  in.seekg(static_cast<std::streamoff>(offset));
  if (!in) return false;
  in.read(out.data(), static_cast<std::streamsize>(n));
  return static_cast<std::size_t>(in.gcount()) == n;
}

// Recodes b's codes into a's dictionary. The dictionary is copied only when b brings a text that
// is not among its 16 newest entries, so an unchanged dictionary stays shared with a.
TextColumn append_text(const TextColumn& a, const TextColumn& b, std::size_t keep) {
  const auto& old_dict = *a.dictionary;
  const auto& new_dict = *b.dictionary;
  std::vector<std::uint32_t> code_of(new_dict.size());
  std::shared_ptr<std::vector<std::string>> grown;
  for (std::size_t j = 0; j < new_dict.size(); ++j) {
    const auto& dict = grown ? *grown : old_dict;
    // Texts that repeat are among the newest entries; a text not found is simply added again.
    std::size_t found = dict.size();
    // k - 1 runs from the newest index back over 16 entries, newest first; texts added from b
    // earlier in this loop are among them.
    for (std::size_t k = dict.size(); k > 0 && k + 16 > dict.size(); --k)
      if (dict[k - 1] == new_dict[j]) {
        found = k - 1;
        break;
      }
    if (found == dict.size()) {
      if (!grown) grown = std::make_shared<std::vector<std::string>>(old_dict);
      grown->push_back(new_dict[j]);
    }
    code_of[j] = static_cast<std::uint32_t>(found);
  }
  std::vector<std::uint32_t> codes(b.size());
  for (std::size_t i = 0; i < codes.size(); ++i) codes[i] = code_of[b.codes[i]];
  auto appended = a.codes.append(codes, keep, room_for(a.size() + b.size(), keep));
  std::shared_ptr<const std::vector<std::string>> dict = grown ? grown : a.dictionary;
  // Example: with 100 rows kept and 300 dictionary entries (more than 2·100 + 64 = 264), the
  // dictionary is rebuilt with only the texts those rows use, in order of first use.
  if (dict->size() > 2 * appended.size() + 64) {
    // Mostly texts of rows dropped long ago: keep only those still used.
    auto compact = std::make_shared<std::vector<std::string>>();
    std::vector<std::uint32_t> remap(dict->size(), UINT32_MAX);
    std::vector<std::uint32_t> recoded(appended.size());
    for (std::size_t i = 0; i < appended.size(); ++i) {
      std::uint32_t& r = remap[appended[i]];
      if (r == UINT32_MAX) {
        r = static_cast<std::uint32_t>(compact->size());
        compact->push_back((*dict)[appended[i]]);
      }
      recoded[i] = r;
    }
    return {Values<std::uint32_t>(recoded.data(), recoded.size(), room_for(recoded.size(), keep)), std::move(compact)};
  }
  return {std::move(appended), std::move(dict)};
}

}  // namespace

DeviceTable append_rows(const DeviceTable& a, const DeviceTable& b, std::size_t keep) {
  // A scan without rows leaves a as it is, cut to its last keep rows.
  if (b.rows() == 0) return a.rows() > keep ? a.slice(a.rows() - keep, keep) : a;
  const std::size_t room = room_for(a.rows() + b.rows(), keep);
  DeviceTable out(std::min(keep, a.rows() + b.rows()));
  const auto& bc = b.columns();
  const auto& ac = a.columns();
  // Columns are paired by index, so b must have a's columns in the same order and types, or
  // std::get throws. Columns of b beyond a's are not taken.
  for (std::size_t i = 0; i < ac.size(); ++i) {
    std::visit(
        [&](const auto& av) {
          using Col = std::decay_t<decltype(av)>;
          const auto& bv = std::get<Col>(bc[i].values);
          if constexpr (std::is_same_v<Col, TextColumn>)
            out.set(ac[i].name, append_text(av, bv, keep));
          else
            out.set(ac[i].name, av.append(bv.span(), keep, room));
        },
        ac[i].values);
  }
  return out;
}

std::optional<JournalScan> scan_journal(const fs::path& path, const CachedJournal* base, std::size_t keep) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  in.seekg(0, std::ios::end);
  const auto end_pos = in.tellg();
  if (end_pos < 0) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(end_pos);

  JournalScan scan;
  JournalParser parser(keep + 1);  // the last `keep` ended lines, and an unended one
  std::uint64_t start = 0;
  // Continuing needs a header that ended in a line end and a file no shorter than the cached end
  // of complete lines, and then both byte comparisons must match; otherwise the file is read from
  // the start.
  if (base && base->header_ended && size >= base->complete_end) {
    std::string head, before;
    if (read_at(in, 0, base->head.size(), head) && head == base->head &&
        read_at(in, base->complete_end - base->before_end.size(), base->before_end.size(), before) &&
        before == base->before_end) {
      scan.continues = true;
      start = base->complete_end;
      parser.set_columns(base->columns, base->header_fields);
    }
  }
  in.clear();
  in.seekg(static_cast<std::streamoff>(start));
  if (!in) return std::nullopt;

  ParseBuffer buf;
  std::uint64_t buf_offset = start;  // file offset of buf.data[0]
  // Read in one go what a small re-read needs; a full read in chunks that stay in the cache.
  std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, size - std::min(size, start) + 1));
  // The chunk above is one byte more than what remains, so a read that gets everything is short
  // and marks the end at once: 300 appended bytes give a chunk of 301, 300 arrive, at_eof, one
  // pass.
  bool header_pending = !scan.continues;
  bool estimated = scan.continues;
  scan.complete_end = start;
  for (;;) {
    in.read(buf.reserve(buf.size + chunk), static_cast<std::streamsize>(chunk));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (in.bad()) return std::nullopt;
    buf.grew(got);
    const bool at_eof = got < chunk;
    const char* const b = buf.data.get();
    const char* p = b;
    const char* const e = b + buf.size;
    if (buf_offset == 0 && header_pending) {
      // At offset 0, wait for three bytes before testing for the byte-order mark, unless the file
      // is shorter than that.
      if (buf.size < 3 && !at_eof) continue;
      if (buf.size >= 3 && std::memcmp(b, "\xEF\xBB\xBF", 3) == 0) p += 3;
    }
    if (header_pending) {
      const ParseStatus s = parser.parse_header(p, e, at_eof);
      if (s == ParseStatus::failed) return std::nullopt;
      if (s == ParseStatus::need_more) {
        // The header line is not complete yet: every byte stays in buf, and the header is parsed
        // again from the start with twice as much read.
        chunk *= 2;
        continue;
      }
      header_pending = false;
      scan.columns = parser.infos;
      scan.header_fields = parser.header_fields;
      scan.header_ended = parser.header_ended;
      // head holds every byte up to the header's line end, the byte-order mark included; the next
      // scan compares it with the file's start.
      scan.head.assign(b, static_cast<std::size_t>(p - b));
      scan.complete_end = buf_offset + static_cast<std::size_t>(p - b);
    }
    const char* const rows_start = p;
    const ParseStatus s = parser.parse_rows(p, e, at_eof);
    if (s == ParseStatus::failed) return std::nullopt;
    scan.complete_end = buf_offset + static_cast<std::size_t>(parser.complete - b);
    if (!estimated && p > rows_start && !at_eof) {
      // Size the columns once from the first chunk, so they are not regrown and copied.
      estimated = true;
      // Example: 5000 rows in about 1 MiB of a 100 MiB file give a per_byte of about 0.00477 and
      // room for some 510,000 rows.
      const double per_byte = static_cast<double>(parser.rows_so_far()) / static_cast<double>(p - rows_start);
      parser.reserve(static_cast<std::size_t>(per_byte * static_cast<double>(size - start) * 1.02) + 16);
    }
    if (at_eof) break;
    const auto consumed = static_cast<std::size_t>(p - b);
    if (consumed == 0) chunk *= 2;  // one line longer than the bytes read: read more at once
    // A line not yet complete stays at the front of buf and is parsed again once the next chunk
    // has joined it.
    buf.drop_front(consumed);
    buf_offset += consumed;
  }

  const std::size_t before = std::min<std::uint64_t>(kBeforeEndBytes, scan.complete_end);
  // before_end ends at complete_end and holds up to 4096 bytes; if it cannot be read back in full,
  // the scan fails.
  if (!read_at(in, scan.complete_end - before, before, scan.before_end)) return std::nullopt;
  // Without a header line end, nothing counts as complete; since continuing needs header_ended,
  // the next scan reads from the start.
  if (!scan.continues && !scan.header_ended) scan.complete_end = 0;

  const auto last = [keep](const DeviceTable& t) { return t.rows() > keep ? t.slice(t.rows() - keep, keep) : t; };
  if (parser.open_lines()) {  // every line from the one with a quote still open is read as unended
    scan.complete_rows = last(parser.rows_before_open());
    scan.tail = last(parser.finish());
    return scan;
  }
  const std::size_t unended = parser.unterminated_rows();
  DeviceTable rows = parser.finish();
  // Unended rows are the last ones. Example: 10 rows with 1 unended and keep 5 give ended 9,
  // complete_rows from rows 4..8, and the tail from row 9.
  const std::size_t ended = rows.rows() - unended;
  const std::size_t kept = std::min(ended, keep);
  scan.complete_rows = rows.slice(ended - kept, kept);
  scan.tail = rows.slice(ended, unended);
  return scan;
}

std::shared_ptr<const CachedJournal> combine_scan(const std::shared_ptr<const CachedJournal>& base, JournalScan scan,
                                                  std::size_t keep) {
  auto next = std::make_shared<CachedJournal>();
  // A continued scan has no header of its own, so the columns, head and header_fields stay those
  // of base; header_ended is true because continuing required it.
  if (scan.continues) {
    next->columns = base->columns;
    next->header_fields = base->header_fields;
    next->head = base->head;
    next->header_ended = true;
    next->complete_rows = append_rows(base->complete_rows, scan.complete_rows, keep);
  } else {
    next->columns = std::move(scan.columns);
    next->header_fields = scan.header_fields;
    next->head = std::move(scan.head);
    next->header_ended = scan.header_ended;
    next->complete_rows = std::move(scan.complete_rows);
  }
  next->complete_end = scan.complete_end;
  next->before_end = std::move(scan.before_end);
  // The tail is kept only in table and never in complete_rows, because the next scan starts again
  // at complete_end and parses those lines anew.
  next->table = append_rows(next->complete_rows, scan.tail, keep);
  return next;
}

std::size_t CachedJournal::bytes() const {
  // Storage shared between complete_rows and table, or between columns, is counted once by its
  // identity.
  std::unordered_set<const void*> seen;
  std::size_t total = sizeof(*this) + head.capacity() + before_end.capacity();
  for (const DeviceTable* t : {&complete_rows, &table})
    for (const auto& c : t->columns()) {
      std::visit(
          [&](const auto& v) {
            using Col = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<Col, TextColumn>) {
              if (seen.insert(v.codes.storage_id()).second) total += v.codes.storage_bytes();
              if (seen.insert(v.dictionary.get()).second)
                for (const auto& s : *v.dictionary)
                  total += sizeof(std::string) + (s.capacity() > 15 ? s.capacity() + 1 : 0);
            } else if (seen.insert(v.storage_id()).second) {
              total += v.storage_bytes();
            }
          },
          c.values);
    }
  return total;
}

}  // namespace nh3::journal
