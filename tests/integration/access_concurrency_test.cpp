// Journal reads while the journal writer appends: a read never sees a torn row, rows only grow,
// and the last read holds every row. Also run under ThreadSanitizer (named *Concurrency*).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "support/tables.h"
#include "ground/json.h"
#include "ground/local_time.h"
#include "intake/record_row.h"
#include "journal/format.h"
#include "journal/reader.h"
#include "journal/store.h"
#include "tables/view_filters.h"

namespace nh3 {
namespace {

using namespace nh3::ground;
using namespace nh3::tables;
using namespace nh3::journal;
using namespace nh3::intake;

TEST(JournalReaderConcurrency, ReadsWhileTheWriterAppendsNeverSeeATornRow) {
  test::TempDataDir data;
  constexpr int kWriters = 3, kRowsEach = 1500, kReaders = 3;
  const auto path = journal_path(data.dir, "conc");
  ensure_header(path, std::string(kLiveHeader) + std::string(kLineEnd));

  std::atomic<int> writers_left{kWriters};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w)
    threads.emplace_back([&, w] {
      for (int i = 0; i < kRowsEach; ++i) {
        // Long texts make a row span several writes of the stream if it were ever split.
        const JsonValue record = parse_json(R"({"deviceId":"conc","ts_ms":)" + std::to_string(w * 100000 + i) +
                                            R"(,"freq_hz":12345.678,"t_c":21.5,"soc":)" + std::to_string(i) + "}");
        const std::string t = format_iso_ms(local_now());
        ASSERT_TRUE(append_with_retries(path, build_live_row("conc", t, t, "tcp", record)));
      }
      --writers_left;
    });

  std::atomic<bool> torn{false};
  std::atomic<int> reads_while_writing{0};
  for (int r = 0; r < kReaders; ++r)
    threads.emplace_back([&] {
      std::size_t last_rows = 0;
      while (writers_left > 0) {
        const DeviceTable t = load_data_for(data.dir, "conc");
        if (t.rows() < last_rows) torn = true;
        last_rows = t.rows();
        if (t.rows() == 0) continue;
        if (writers_left > 0) ++reads_while_writing;
        const NumberColumn* ts = t.number("ts_ms");
        const NumberColumn* soc = t.number("soc");
        const TextColumn* src = t.text("src");
        const TimeColumn* meas = t.time("t_meas");
        if (!ts || !soc || !src || !meas) {
          torn = true;
          continue;
        }
        for (std::size_t i = 0; i < t.rows(); ++i)
          if (std::isnan((*ts)[i]) || std::isnan((*soc)[i]) || (*src)[i] != "tcp" || is_missing((*meas)[i]) ||
              static_cast<long long>((*ts)[i]) % 100000 != static_cast<long long>((*soc)[i]))
            torn = true;
        // The view pipeline on the same tables, concurrently.
        live_window_filter(smooth_points(t, 3, {"t_c"}), 5, std::nullopt);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_FALSE(torn);
  EXPECT_GT(reads_while_writing, 0);
  EXPECT_EQ(load_data_for(data.dir, "conc").rows(), static_cast<std::size_t>(kWriters * kRowsEach));
  // A name repeated in a selection is read once.
  EXPECT_EQ(load_data_multi(data.dir, {"conc", "conc"}).rows(), static_cast<std::size_t>(kWriters * kRowsEach));
}

}  // namespace
}  // namespace nh3
