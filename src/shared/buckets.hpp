// Values grouped by a small index (an instant of a timeline, a key): a
// counting sort, which costs two passes over the values and no comparison,
// and keeps the values of one group in the order they came.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace notepack {

// Filled in two passes over the same values: count() each, then layOut(),
// then place() each, in the order they are to keep within a group.
template <typename Value>
class Buckets {
 public:
  // For groups 0 to `groups` - 1, sized once: a table grown as the values
  // come would hold up to twice its size.
  explicit Buckets(std::size_t groups) : starts_(groups + 1, 0) {}
  // With the first pass made elsewhere: `counts[k + 1]` values go to group
  // k, and counts[0] is 0. What layOut() is still to be called for.
  explicit Buckets(std::vector<std::uint32_t> counts) : starts_(std::move(counts)) {}

  // First pass: one value is to go to `group`.
  void count(std::size_t group) { ++starts_[group + 1]; }

  // Between the passes: room for every value counted.
  void layOut() {
    for (std::size_t k = 1; k < starts_.size(); ++k) starts_[k] += starts_[k - 1];
    values_.resize(starts_.empty() ? 0 : starts_.back());
  }

  // Second pass: `value` goes to `group`, after those placed there before.
  // Each group takes exactly as many as were counted for it.
  void place(std::size_t group, const Value& value) { values_[starts_[group]++] = value; }

  // After the second pass: the values of `group`; none past the last group.
  // Placing moved each group's start to its end, which is where the next
  // group starts.
  std::span<const Value> operator[](std::size_t group) const {
    if (group + 1 >= starts_.size()) return {};
    const std::size_t begin = group == 0 ? 0 : starts_[group - 1];
    return std::span<const Value>(values_).subspan(begin, starts_[group] - begin);
  }

  // Every value, group by group.
  const std::vector<Value>& all() const { return values_; }
  // The same, moved out, for a caller that keeps only them.
  std::vector<Value> takeAll() && { return std::move(values_); }

 private:
  std::vector<std::uint32_t> starts_;  // per group, where its values start
  std::vector<Value> values_;
};

}  // namespace notepack
