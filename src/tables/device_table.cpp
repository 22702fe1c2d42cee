/*
 * Device tables hold named columns of times, numbers or texts that share one row count. A lazy
 * merge or stack of several tables keeps only its parts until a column is first read; resolved()
 * then gathers them once, and mutators materialize first. gather_rows combines tables from a list
 * of (part, row) references: merge_order gives them for a t_meas merge, part order for a stack.
 * Columns a part lacks become missing values. Column type conversion, reordering by t_meas and
 * grouping rows by deviceId are also here.
 */
#include "tables/device_table.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <queue>
#include <stdexcept>
#include <unordered_map>

#include "ground/local_time.h"
#include "ground/number_text.h"

namespace nh3::tables {

using namespace nh3::ground;

// A time column is returned as is, sharing its buffer. Each text is parsed, and a text that does
// not parse becomes kNoTime. A number column becomes all kNoTime.
TimeColumn as_times(const NamedColumn& c, std::size_t rows) {
  if (const auto* t = std::get_if<TimeColumn>(&c.values)) return *t;
  if (const auto* s = std::get_if<TextColumn>(&c.values))
    return TimeColumn::make(rows, [&](LocalTime* out) {
      for (std::size_t i = 0; i < rows; ++i) out[i] = parse_local_time((*s)[i]).value_or(kNoTime);
    });
  return TimeColumn::filled(rows, kNoTime);  // numbers are no dates
}

// Like as_times for numbers: a number column is shared, texts go through parse_number_text, and a
// time column gives kNoNumber in every row.
NumberColumn as_numbers(const NamedColumn& c, std::size_t rows) {
  if (const auto* n = std::get_if<NumberColumn>(&c.values)) return *n;
  if (const auto* s = std::get_if<TextColumn>(&c.values))
    return NumberColumn::make(rows, [&](double* out) {
      for (std::size_t i = 0; i < rows; ++i) out[i] = parse_number_text((*s)[i]);
    });
  return NumberColumn::filled(rows, kNoNumber);
}

// Shared state of a lazy table: its parts, the column list to gather, and the gathered result.
// Copies of the lazy table share it through pending_, so once_flag lets the gathering run only
// once for all of them.
struct PendingRows {
  PendingKind kind;
  std::vector<DeviceTable> parts;
  std::vector<ColumnInfo> columns;
  std::once_flag once;
  DeviceTable gathered;
};

// ---- TextColumn ----

TextColumn::TextColumn(const std::vector<std::string>& texts) {
  auto dict = std::make_shared<std::vector<std::string>>();
  std::unordered_map<std::string_view, std::uint32_t> seen;
  std::vector<std::uint32_t> c;
  c.reserve(texts.size());
  dict->reserve(texts.size());
  // Equal texts share one code, numbered by first appearance: {"a", "b", "a"} gives the dictionary
  // {"a", "b"} and codes {0, 1, 0}.
  for (const auto& t : texts) {
    auto it = seen.find(t);
    if (it == seen.end()) {
      dict->push_back(t);
      it = seen.emplace(t, static_cast<std::uint32_t>(dict->size() - 1)).first;  // keys view `texts`
    }
    c.push_back(it->second);
  }
  codes = Values<std::uint32_t>(c);
  dictionary = std::move(dict);
}

TextColumn::TextColumn(std::initializer_list<std::string_view> texts)
    : TextColumn(std::vector<std::string>(texts.begin(), texts.end())) {}

TextColumn TextColumn::constant(std::string value, std::size_t n) {
  // One buffer of zeros serves every constant column of up to one journal's rows. It is marked
  // full, so nothing can ever be appended to it in place.
  static const std::shared_ptr<ColumnBuffer<std::uint32_t>> zeros = [] {
    auto b = std::make_shared<ColumnBuffer<std::uint32_t>>(kMaxPoints + 1);
    std::fill_n(b->data, b->capacity, 0u);
    b->used.store(b->capacity);
    return b;
  }();
  // The dictionary's only entry is value at code 0, so every zero code reads as value.
  auto dict = std::make_shared<const std::vector<std::string>>(1, std::move(value));
  // Columns of up to kMaxPoints + 1 rows view the shared zeros; longer ones get their own buffer.
  if (n <= zeros->capacity) return {Values<std::uint32_t>(zeros, 0, n), std::move(dict)};
  return {Values<std::uint32_t>::filled(n, 0u), std::move(dict)};
}

// ---- DeviceTable ----

std::size_t NamedColumn::size() const {
  return std::visit([](const auto& v) { return v.size(); }, values);
}

// A plain table is its own resolved form. On a lazy table, call_once makes concurrent first
// callers wait for a single gathering. A merge orders rows with merge_order; a stack lists every
// row of part 0, then part 1, and so on.
const DeviceTable& DeviceTable::resolved() const {
  if (!pending_) return *this;
  std::call_once(pending_->once, [p = pending_.get()] {
    if (p->kind == PendingKind::merge) {
      p->gathered = gather_rows(p->parts, merge_order(p->parts), p->columns);
    } else {
      std::vector<RowRef> refs;
      for (std::size_t k = 0; k < p->parts.size(); ++k)
        for (std::size_t r = 0; r < p->parts[k].rows(); ++r)
          refs.push_back({static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(r)});
      p->gathered = gather_rows(p->parts, refs, p->columns);
    }
  });
  // The reference stays valid while this table still holds pending_.
  return pending_->gathered;
}

DeviceTable& DeviceTable::materialize() {
  if (pending_) {
    // The gathered table is copied out first because the assignment below releases pending_, which
    // may be the only owner of gathered.
    DeviceTable merged = resolved();
    *this = std::move(merged);
  }
  return *this;
}

// Cheap on a lazy table as well: lazy_merge summed the parts' rows, so nothing is gathered.
std::size_t DeviceTable::rows() const { return n_rows_; }

// Every column reader comes through here, so any column access gathers a lazy table.
const std::vector<NamedColumn>& DeviceTable::columns() const { return resolved().columns_; }

std::vector<std::string> DeviceTable::column_names() const {
  std::vector<std::string> names;
  for (const auto& c : columns()) names.push_back(c.name);
  return names;
}

// Linear search by name; set keeps names unique, so the first match is the only one.
const NamedColumn* DeviceTable::find(std::string_view name) const {
  for (const auto& c : columns())
    if (c.name == name) return &c;
  return nullptr;
}

// Gives nullptr both when the column is absent and when it holds another type; number and text
// below behave the same.
const TimeColumn* DeviceTable::time(std::string_view name) const {
  const NamedColumn* c = find(name);
  return c ? std::get_if<TimeColumn>(&c->values) : nullptr;
}
const NumberColumn* DeviceTable::number(std::string_view name) const {
  const NamedColumn* c = find(name);
  return c ? std::get_if<NumberColumn>(&c->values) : nullptr;
}
const TextColumn* DeviceTable::text(std::string_view name) const {
  const NamedColumn* c = find(name);
  return c ? std::get_if<TextColumn>(&c->values) : nullptr;
}

// The first column of a table with no columns and no rows sets the row count; each later column
// must match it, or logic_error is thrown. A column with a name already present replaces the old
// values in place and keeps its position.
void DeviceTable::set(NamedColumn column) {
  materialize();
  const std::size_t n = column.size();
  if (columns_.empty() && n_rows_ == 0)
    n_rows_ = n;
  else if (n != n_rows_)
    throw std::logic_error("column '" + column.name + "' has " + std::to_string(n) + " rows, table has " +
                           std::to_string(n_rows_));
  for (auto& c : columns_)
    if (c.name == column.name) {
      c.values = std::move(column.values);
      return;
    }
  columns_.push_back(std::move(column));
}
void DeviceTable::set(std::string name, TimeColumn values) { set(NamedColumn{std::move(name), std::move(values)}); }
void DeviceTable::set(std::string name, NumberColumn values) { set(NamedColumn{std::move(name), std::move(values)}); }
void DeviceTable::set(std::string name, TextColumn values) { set(NamedColumn{std::move(name), std::move(values)}); }

// Removing columns leaves n_rows_ unchanged, even when no column is left.
void DeviceTable::remove(std::string_view name) {
  materialize();
  std::erase_if(columns_, [&](const NamedColumn& c) { return c.name == name; });
}

// Each column becomes a view [first, first + n) of the same buffer, so no values are copied. The
// caller keeps first + n within rows().
DeviceTable DeviceTable::slice(std::size_t first, std::size_t n) const {
  const DeviceTable& t = resolved();
  DeviceTable out(n);
  for (const auto& c : t.columns_)
    out.columns_.push_back({c.name, std::visit([&](const auto& v) -> decltype(NamedColumn::values) { return v.slice(first, n); },
                                               c.values)});
  return out;
}

// Values are copied into fresh buffers in positions' order, and a position may repeat. Text
// columns keep their dictionary. Each position must be below rows().
DeviceTable DeviceTable::take(std::span<const std::uint32_t> positions) const {
  const DeviceTable& t = resolved();
  DeviceTable out(positions.size());
  for (const auto& c : t.columns_)
    out.columns_.push_back(
        {c.name, std::visit([&](const auto& v) -> decltype(NamedColumn::values) { return v.take(positions); }, c.values)});
  return out;
}

const std::vector<DeviceTable>* DeviceTable::pending_parts() const { return pending_ ? &pending_->parts : nullptr; }
// Precondition: pending_parts() is non-null; pending_columns below needs the same.
PendingKind DeviceTable::pending_kind() const { return pending_->kind; }
const std::vector<ColumnInfo>& DeviceTable::pending_columns() const { return pending_->columns; }

// No values are read here. columns decides which columns the gathered table gets, and with which
// types.
DeviceTable DeviceTable::lazy_merge(std::vector<DeviceTable> parts, std::vector<ColumnInfo> columns) {
  DeviceTable out;
  for (const auto& p : parts) out.n_rows_ += p.rows();
  out.pending_ = std::make_shared<PendingRows>();
  out.pending_->kind = PendingKind::merge;
  out.pending_->parts = std::move(parts);
  out.pending_->columns = std::move(columns);
  return out;
}

DeviceTable DeviceTable::lazy_stack(std::vector<DeviceTable> parts, std::vector<ColumnInfo> columns) {
  // Built as a merge, then switched to stack order before anyone can resolve it.
  DeviceTable out = lazy_merge(std::move(parts), std::move(columns));
  out.pending_->kind = PendingKind::stack;
  return out;
}

// ---- ordering ----

bool is_time_ordered(const TimeColumn& t) {
  // Compares order_key values and accepts equal neighbours, so a non-decreasing column counts as
  // ordered.
  const LocalTime* v = t.data();
  const std::size_t n = t.size();
  for (std::size_t i = 1; i < n; ++i)
    if (order_key(v[i]) < order_key(v[i - 1])) return false;
  return true;
}

DeviceTable order_by_t_meas(const DeviceTable& table) {
  const TimeColumn* t = table.time("t_meas");
  // Without t_meas, with fewer than two rows, or when already ordered, the table comes back
  // sharing its columns.
  if (!t || table.rows() < 2 || is_time_ordered(*t)) return table;
  const std::size_t n = t->size();
  std::vector<std::int64_t> keys(n);
  for (std::size_t i = 0; i < n; ++i) keys[i] = order_key((*t)[i]);
  std::vector<std::uint32_t> positions(n), merged(n);
  for (std::size_t i = 0; i < n; ++i) positions[i] = static_cast<std::uint32_t>(i);
  // Journals go back in time at a few places only (a board re-anchored): merge the ordered runs.
  std::vector<std::size_t> runs = {0};
  // Counting stops after a 65th run start; more than 64 runs fall back to a stable sort.
  for (std::size_t i = 1; i < n && runs.size() <= 64; ++i)
    if (keys[i] < keys[i - 1]) runs.push_back(i);
  const auto by_key = [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; };
  if (runs.size() > 64) {
    std::stable_sort(positions.begin(), positions.end(), by_key);  // equal times keep table order
  } else {
    runs.push_back(n);
    // Example with n = 8 and runs {0, 3, 5, 8}: the first pass merges [0,3) with [3,5) and copies
    // [5,8) paired with an empty range, giving {0, 5, 8}. The second pass gives {0, 8}. Copying
    // the odd run keeps merged complete before the swap.
    while (runs.size() > 2) {  // merge neighbours pairwise; std::merge takes ties from the first run
      std::vector<std::size_t> next = {0};
      for (std::size_t r = 0; r + 1 < runs.size(); r += 2) {
        const std::size_t a = runs[r], b = runs[r + 1], c = r + 2 < runs.size() ? runs[r + 2] : b;
        std::merge(positions.begin() + static_cast<std::ptrdiff_t>(a), positions.begin() + static_cast<std::ptrdiff_t>(b),
                   positions.begin() + static_cast<std::ptrdiff_t>(b), positions.begin() + static_cast<std::ptrdiff_t>(c),
                   merged.begin() + static_cast<std::ptrdiff_t>(a), by_key);
        next.push_back(c);
      }
      if (next.back() != n) next.push_back(n);
      positions.swap(merged);
      runs.swap(next);
    }
  }
  // positions is now a stable order by key, and take builds the reordered table from it.
  return table.take(positions);
}

// ---- gathering rows of several tables ----

namespace {

template <class Col, class T>
Col gather_values(const std::vector<const Col*>& sources, std::span<const RowRef> refs, T missing) {
  std::vector<const T*> src(sources.size());
  for (std::size_t p = 0; p < sources.size(); ++p) src[p] = sources[p] ? sources[p]->data() : nullptr;
  return Values<T>::make(refs.size(), [&](T* out) {
    for (std::size_t i = 0; i < refs.size(); ++i) {
      const T* s = src[refs[i].part];
      out[i] = s ? s[refs[i].row] : missing;
    }
  });
}

TextColumn gather_texts(const std::vector<const TextColumn*>& sources, std::span<const RowRef> refs) {
  // One dictionary for all: shared when every source has the same one, else the sources'
  // dictionaries one after the other; missing rows get an empty text.
  const std::vector<std::string>* common = nullptr;
  bool shared = true;
  for (const auto* s : sources)
    if (s) {
      if (!common)
        common = s->dictionary.get();
      else if (s->dictionary.get() != common)
        shared = false;
    }
  // offset[p] shifts part p's codes into the joined dictionary. Example: dictionaries of 3 and 2
  // entries get offsets 0 and 3. Part 1's code 1 then becomes 4, and the missing code is 5.
  std::vector<std::uint32_t> offset(sources.size(), 0);
  std::shared_ptr<const std::vector<std::string>> dict;
  std::uint32_t missing_code = 0;
  bool need_missing = false;
  for (const auto& r : refs)
    if (!sources[r.part]) {
      need_missing = true;
      break;
    }
  // The common dictionary is reused only when no row needs a missing text, because it may hold no
  // empty entry to point at.
  if (shared && common && !need_missing) {
    for (const auto* s : sources)
      if (s) {
        dict = s->dictionary;
        break;
      }
  } else {
    auto d = std::make_shared<std::vector<std::string>>();
    for (std::size_t p = 0; p < sources.size(); ++p)
      if (sources[p]) {
        offset[p] = static_cast<std::uint32_t>(d->size());
        d->insert(d->end(), sources[p]->dictionary->begin(), sources[p]->dictionary->end());
      }
    missing_code = static_cast<std::uint32_t>(d->size());
    // The empty text is appended only when some row's part lacks the column.
    if (need_missing) d->push_back({});
    dict = std::move(d);
  }
  auto codes = Values<std::uint32_t>::make(refs.size(), [&](std::uint32_t* out) {
    for (std::size_t i = 0; i < refs.size(); ++i) {
      const TextColumn* s = sources[refs[i].part];
      out[i] = s ? offset[refs[i].part] + s->codes[refs[i].row] : missing_code;
    }
  });
  return {std::move(codes), std::move(dict)};
}

}  // namespace

// Column names in first-seen order across the parts; when a name repeats with another type, the
// first part's type wins. A lazy part reports its pending columns without being gathered.
std::vector<ColumnInfo> union_columns(const std::vector<DeviceTable>& parts) {
  std::vector<ColumnInfo> infos;
  for (const auto& p : parts) {
    const auto add = [&](const ColumnInfo& c) {
      if (std::none_of(infos.begin(), infos.end(), [&](const ColumnInfo& s) { return s.name == c.name; }))
        infos.push_back(c);
    };
    if (p.pending_parts())
      for (const auto& c : p.pending_columns()) add(c);
    else
      for (const auto& c : p.columns()) add({c.name, c.type()});
  }
  return infos;
}

// Output rows follow refs. Each column is looked up by name and type in every part, so a part
// whose column has that name but another type counts as missing. Missing numbers are NaN.
DeviceTable gather_rows(const std::vector<DeviceTable>& parts, std::span<const RowRef> refs,
                        const std::vector<ColumnInfo>& infos) {
  DeviceTable out(refs.size());
  for (const auto& info : infos) {
    switch (info.type) {
      case ColumnType::time: {
        std::vector<const TimeColumn*> src;
        for (const auto& p : parts) src.push_back(p.time(info.name));
        out.set(info.name, gather_values<TimeColumn>(src, refs, kNoTime));
        break;
      }
      case ColumnType::number: {
        std::vector<const NumberColumn*> src;
        for (const auto& p : parts) src.push_back(p.number(info.name));
        out.set(info.name, gather_values<NumberColumn>(src, refs, std::numeric_limits<double>::quiet_NaN()));
        break;
      }
      case ColumnType::text: {
        std::vector<const TextColumn*> src;
        for (const auto& p : parts) src.push_back(p.text(info.name));
        out.set(info.name, gather_texts(src, refs));
        break;
      }
    }
  }
  return out;
}

DeviceTable stack_tables(const std::vector<DeviceTable>& parts) {
  // slice on a lazy table calls resolved(), so the stack is gathered here, and the result shares
  // the gathered buffers.
  const DeviceTable lazy = DeviceTable::lazy_stack(parts, union_columns(parts));
  return lazy.slice(0, lazy.rows());  // gathered now
}

DeviceTable merge_by_t_meas(const std::vector<DeviceTable>& parts) {
  return gather_rows(parts, merge_order(parts), union_columns(parts));
}

// Merges the parts by order_key of t_meas. A part without t_meas gets key INT64_MAX and comes
// after all timed rows. Each part's rows keep their own order, so the result is in time order only
// when every part is.
std::vector<RowRef> merge_order(const std::vector<DeviceTable>& parts) {
  std::size_t total = 0;
  std::vector<const LocalTime*> keys(parts.size(), nullptr);
  for (std::size_t p = 0; p < parts.size(); ++p) {
    total += parts[p].rows();
    if (const TimeColumn* t = parts[p].time("t_meas")) keys[p] = t->data();
  }
  const auto key = [&](std::size_t p, std::size_t r) { return keys[p] ? order_key(keys[p][r]) : INT64_MAX; };
  std::vector<RowRef> refs;
  refs.reserve(total);
  // Smallest key first; on equal keys the earlier part.
  using Head = std::pair<std::int64_t, std::uint32_t>;
  std::priority_queue<Head, std::vector<Head>, std::greater<>> heads;
  std::vector<std::uint32_t> next(parts.size(), 0);
  for (std::size_t p = 0; p < parts.size(); ++p)
    if (parts[p].rows()) heads.push({key(p, 0), static_cast<std::uint32_t>(p)});
  while (!heads.empty()) {
    const auto [k, p] = heads.top();
    heads.pop();
    // Take the run of this part's rows that stay ahead of every other head.
    const std::int64_t limit = heads.empty() ? INT64_MAX : heads.top().first;
    const std::uint32_t other = heads.empty() ? UINT32_MAX : heads.top().second;
    const std::size_t n = parts[p].rows();
    std::uint32_t r = next[p];
    // The popped head's own row always goes first, so the do-while takes at least one row.
    do {
      refs.push_back({p, r});
      ++r;
    } while (r < n && (key(p, r) < limit || (key(p, r) == limit && p < other)));
    next[p] = r;
    if (r < n) heads.push({key(p, r), p});
  }
  return refs;
}

// ---- device groups ----

DeviceGroups device_groups(const DeviceTable& table) {
  // Rows are grouped by deviceId text, with groups numbered by first appearance. Group k's rows
  // sit in order[starts[k]] up to order[starts[k+1]]. identity says order is simply 0 to n-1.
  DeviceGroups g;
  const std::size_t n = table.rows();
  const TextColumn* ids = table.text("deviceId");
  // Without deviceId, all rows form one group; zero rows give starts {0, 0}.
  if (!ids) {
    g.identity = true;
    g.starts = {0, n};
    g.order.resize(n);
    for (std::size_t i = 0; i < n; ++i) g.order[i] = static_cast<std::uint32_t>(i);
    return g;
  }
  // Codes map to groups through their text, since the dictionary may repeat a text under different
  // codes; each code pays the hash lookup only once.
  std::vector<std::int32_t> group_of_code(ids->dictionary->size(), -1);
  std::unordered_map<std::string_view, std::int32_t> group_of_text;
  std::vector<std::int32_t> group(n);
  std::vector<std::size_t> counts;
  bool grouped = true;
  std::int32_t last = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t code = ids->codes[i];
    std::int32_t gi = group_of_code[code];
    if (gi < 0) {
      const auto [it, added] =
          group_of_text.emplace((*ids->dictionary)[code], static_cast<std::int32_t>(counts.size()));
      if (added) counts.push_back(0);
      gi = group_of_code[code] = it->second;
    }
    // Groups are numbered by first appearance, so numbers that never fall along the rows mean each
    // device's rows are contiguous.
    if (gi < last) grouped = false;
    last = gi;
    group[i] = gi;
    ++counts[static_cast<std::size_t>(gi)];
  }
  g.starts.assign(counts.size() + 1, 0);
  for (std::size_t k = 0; k < counts.size(); ++k) g.starts[k + 1] = g.starts[k] + counts[k];
  g.order.resize(n);
  g.identity = grouped;
  if (grouped) {
    for (std::size_t i = 0; i < n; ++i) g.order[i] = static_cast<std::uint32_t>(i);
  } else {
    // Counting sort: fill[k] is group k's next free slot, so rows keep table order within a group.
    // Example: ids a,b,a give starts {0, 2, 3} and order {0, 2, 1}.
    std::vector<std::size_t> fill(g.starts.begin(), g.starts.end() - 1);
    for (std::size_t i = 0; i < n; ++i) g.order[fill[static_cast<std::size_t>(group[i])]++] = static_cast<std::uint32_t>(i);
  }
  return g;
}

}  // namespace nh3::tables
