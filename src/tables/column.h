// Column storage of device tables. A column is a view [first, first + size) into a shared,
// fixed-capacity buffer. Values inside a view are never changed once a view can see them, so
// copying a table copies pointers, and a table handed out never shares anything writable:
// every change makes a new column. A buffer may still be extended past its used end (the journal
// cache appends new rows to its newest buffer); the extender claims that space atomically, and
// no existing view reaches into it.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "ground/platform.h"

namespace nh3::tables {

template <class T>
struct ColumnBuffer {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
  T* data;
  std::size_t capacity;
  std::atomic<std::size_t> used{0};  // elements written; space past it may be claimed by one extender

  explicit ColumnBuffer(std::size_t cap) : data(std::allocator<T>{}.allocate(std::max<std::size_t>(cap, 1))), capacity(std::max<std::size_t>(cap, 1)) {}
  ~ColumnBuffer() { std::allocator<T>{}.deallocate(data, capacity); }
  ColumnBuffer(const ColumnBuffer&) = delete;
  ColumnBuffer& operator=(const ColumnBuffer&) = delete;
};

template <class T>
class Values {
 public:
  Values() = default;
  Values(std::span<const T> values) : Values(values.data(), values.size(), values.size()) {}
  Values(const std::vector<T>& values) : Values(std::span<const T>(values)) {}
  Values(std::initializer_list<T> values) : Values(std::span<const T>(values.begin(), values.size())) {}
  // A fresh buffer holding the n values at src, with room for capacity values in all.
  Values(const T* src, std::size_t n, std::size_t capacity) : buffer_(std::make_shared<ColumnBuffer<T>>(std::max(n, capacity))), size_(n) {
    if (n) std::memcpy(buffer_->data, src, n * sizeof(T));
    buffer_->used.store(n, std::memory_order_relaxed);
  }
  // A view of rows [first, first + n) of a buffer whose first `used` values are written.
  Values(std::shared_ptr<ColumnBuffer<T>> buffer, std::size_t first, std::size_t n)
      : buffer_(std::move(buffer)), first_(first), size_(n) {}
  // n values written by fill(T* destination) into a fresh buffer.
  template <class Fill>
  static Values make(std::size_t n, Fill fill) {
    Values v;
    v.buffer_ = std::make_shared<ColumnBuffer<T>>(n);
    fill(v.buffer_->data);
    v.buffer_->used.store(n, std::memory_order_relaxed);
    v.size_ = n;
    return v;
  }
  static Values filled(std::size_t n, const T& value) {
    return make(n, [&](T* out) { std::fill_n(out, n, value); });
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T* data() const { return buffer_ ? buffer_->data + first_ : nullptr; }
  const T& operator[](std::size_t i) const { return buffer_->data[first_ + i]; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size_; }
  const T& back() const { return (*this)[size_ - 1]; }
  std::span<const T> span() const { return {data(), size_}; }

  Values slice(std::size_t first, std::size_t n) const { return Values(buffer_, first_ + first, n); }
  Values take(std::span<const std::uint32_t> rows) const {
    const T* src = data();
    return make(rows.size(), [&](T* out) {
      for (std::size_t i = 0; i < rows.size(); ++i) out[i] = src[rows[i]];
    });
  }

  // The last `keep` values of this view followed by extra: in place when this view ends at the
  // buffer's used end and the room is there (claimed atomically), else in a new buffer with room
  // for at least `room` values. Values visible to existing views never change.
  Values append(std::span<const T> extra, std::size_t keep, std::size_t room) const {
    const std::size_t total = size_ + extra.size();
    const std::size_t kept = std::min(total, keep);
    if (extra.empty()) return slice(size_ - kept, kept);
    if (buffer_) {
      std::size_t end = first_ + size_;
      if (end + extra.size() <= buffer_->capacity &&
          buffer_->used.compare_exchange_strong(end, end + extra.size(), std::memory_order_acq_rel)) {
        std::memcpy(buffer_->data + first_ + size_, extra.data(), extra.size() * sizeof(T));
        return Values(buffer_, first_ + total - kept, kept);
      }
    }
    Values out;
    out.buffer_ = std::make_shared<ColumnBuffer<T>>(std::max(kept, room));
    const std::size_t from_old = kept - std::min(kept, extra.size());
    if (from_old) std::memcpy(out.buffer_->data, data() + size_ - from_old, from_old * sizeof(T));
    const std::size_t from_extra = kept - from_old;
    std::memcpy(out.buffer_->data + from_old, extra.data() + extra.size() - from_extra, from_extra * sizeof(T));
    out.buffer_->used.store(kept, std::memory_order_relaxed);
    out.size_ = kept;
    return out;
  }

  // Identity and size of the storage, for memory accounting.
  const void* storage_id() const { return buffer_.get(); }
  std::size_t storage_bytes() const { return buffer_ ? buffer_->capacity * sizeof(T) : 0; }

 private:
  std::shared_ptr<ColumnBuffer<T>> buffer_;
  std::size_t first_ = 0;
  std::size_t size_ = 0;
};

// A missing time: no journal text reads as this value.
inline constexpr ground::LocalTime kNoTime = ground::LocalTime::min();
inline bool is_missing(ground::LocalTime t) { return t == kNoTime; }

using TimeColumn = Values<ground::LocalTime>;  // kNoTime where missing
using NumberColumn = Values<double>;   // NaN where missing

// Texts as codes into a dictionary. A missing text is the empty text. The dictionary may hold
// the same text more than once: compare texts, not codes.
struct TextColumn {
  Values<std::uint32_t> codes;
  std::shared_ptr<const std::vector<std::string>> dictionary;

  TextColumn() = default;
  TextColumn(const std::vector<std::string>& texts);
  TextColumn(std::initializer_list<std::string_view> texts);
  TextColumn(Values<std::uint32_t> c, std::shared_ptr<const std::vector<std::string>> d)
      : codes(std::move(c)), dictionary(std::move(d)) {}
  // n rows that all hold value (shares one buffer of zero codes between all such columns).
  static TextColumn constant(std::string value, std::size_t n);

  std::size_t size() const { return codes.size(); }
  std::string_view operator[](std::size_t i) const { return (*dictionary)[codes[i]]; }
  TextColumn slice(std::size_t first, std::size_t n) const { return {codes.slice(first, n), dictionary}; }
  TextColumn take(std::span<const std::uint32_t> rows) const { return {codes.take(rows), dictionary}; }
};

}  // namespace nh3::tables
