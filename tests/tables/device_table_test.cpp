// Device table storage: shared columns that are never changed under a reader, ordering by
// measurement time, and stacking with the union of columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "support/tables.h"
#include "tables/device_table.h"

namespace nh3 {
namespace {

using namespace nh3::ground;
using namespace nh3::tables;

using namespace std::chrono;
using test::column_cells;

TEST(ColumnStorage, AppendingNeverChangesWhatAnotherViewSees) {
  const std::vector<double> start = {1, 2, 3};
  const NumberColumn base(start.data(), start.size(), 16);
  const std::vector<double> x = {10, 11}, y = {20};
  const NumberColumn a = base.append(x, 100, 16);  // takes the room after base in place
  const NumberColumn b = base.append(y, 100, 16);  // that room is taken: a copy
  const NumberColumn c = a.append(y, 4, 16);       // after a: in place again, the first rows dropped
  EXPECT_EQ(std::vector<double>(a.begin(), a.end()), (std::vector<double>{1, 2, 3, 10, 11}));
  EXPECT_EQ(std::vector<double>(b.begin(), b.end()), (std::vector<double>{1, 2, 3, 20}));
  EXPECT_EQ(std::vector<double>(c.begin(), c.end()), (std::vector<double>{3, 10, 11, 20}));
  EXPECT_EQ(a.storage_id(), base.storage_id());
  EXPECT_NE(b.storage_id(), base.storage_id());
  EXPECT_EQ(c.storage_id(), base.storage_id());
  EXPECT_EQ(std::vector<double>(base.begin(), base.end()), start);
  const NumberColumn full = c.append(std::vector<double>(20, 7.0), 30, 16);  // no room left: a copy
  EXPECT_EQ(full.size(), 24u);
  EXPECT_NE(full.storage_id(), base.storage_id());
}

TEST(ColumnStorage, ConstantTextsAndDictionaries) {
  const TextColumn c = TextColumn::constant("dev", 5);
  EXPECT_EQ(c.size(), 5u);
  EXPECT_EQ(c[4], "dev");
  const TextColumn t({"a", "b", "a", ""});
  EXPECT_EQ(t.dictionary->size(), 3u);
  EXPECT_EQ(t[2], "a");
  EXPECT_EQ(t[3], "");
  // Constant columns share their codes and cannot be extended in place.
  EXPECT_EQ(TextColumn::constant("x", 3).codes.storage_id(), c.codes.storage_id());
  const std::vector<std::uint32_t> more = {0};
  EXPECT_NE(c.codes.append(more, 100, 10).storage_id(), c.codes.storage_id());
}

TEST(DeviceTableOrder, ByMeasurementTimeStableWithMissingLast) {
  std::mt19937_64 rng(21);
  const LocalTime base = test::at("2024-05-17T10:00:00");
  for (int round = 0; round < 200; ++round) {
    const std::size_t n = rng() % 300;
    const bool few_runs = round % 2;
    std::vector<LocalTime> t;
    std::vector<double> row;
    for (std::size_t i = 0; i < n; ++i) {
      long long s = few_runs ? static_cast<long long>(i % 97) : static_cast<long long>(rng() % 50);
      t.push_back(rng() % 15 == 0 ? kNoTime : base + seconds(s));
      row.push_back(static_cast<double>(i));
    }
    DeviceTable table(n);
    table.set("t_meas", TimeColumn(t));
    table.set("row", NumberColumn(row));
    std::vector<std::size_t> want(n);
    for (std::size_t i = 0; i < n; ++i) want[i] = i;
    std::stable_sort(want.begin(), want.end(), [&](std::size_t a, std::size_t b) { return order_key(t[a]) < order_key(t[b]); });
    const DeviceTable ordered = order_by_t_meas(table);
    ASSERT_EQ(ordered.rows(), n);
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ((*ordered.number("row"))[i], static_cast<double>(want[i])) << round;
  }
}

TEST(DeviceTableStack, UnionOfColumnsFirstTypeWins) {
  DeviceTable a(2), b(1);
  a.set("x", NumberColumn{1, 2});
  a.set("s", TextColumn({"p", "q"}));
  b.set("s", NumberColumn{5});  // another type than in a: missing in b's rows
  b.set("y", TimeColumn{test::at("2024-05-17")});
  const DeviceTable s = stack_tables({a, b});
  EXPECT_EQ(s.column_names(), (std::vector<std::string>{"x", "s", "y"}));
  EXPECT_EQ(column_cells(s, "x"), (std::vector<std::string>{"1", "2", "nan"}));
  EXPECT_EQ(column_cells(s, "s"), (std::vector<std::string>{"\"p\"", "\"q\"", "\"\""}));
  EXPECT_EQ(column_cells(s, "y"), (std::vector<std::string>{"<no time>", "<no time>", "2024-05-17T00:00:00.000"}));
  EXPECT_THROW(a.set("z", NumberColumn{1}), std::logic_error);
}

}  // namespace
}  // namespace nh3
