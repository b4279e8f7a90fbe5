// What the fit's sweeps over the notes in time order share: the notes in
// onset order, and the pitched keys sounding.
//
// The keys of the pitched notes sounding during a sweep in time order, each
// with the latest end of its notes begun so far: a key sounds at a time
// before that end. The fit's line finder asks for the highest and lowest key
// sounding at each onset, the fit's measures for the highest one between
// onsets. Asking clears the keys found ended, each once for every time it
// was begun, so that a sweep costs a step per note however many sound at
// once, and no list of the notes' ends is kept or sorted.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <vector>

#include "voice_fit.hpp"

namespace notepack::midiprep {

// The notes in onset order: the notes themselves when they come so, as the
// timeline numbers them, else through a sorted list of their indices.
class OnsetOrder {
 public:
  explicit OnsetOrder(const std::vector<FitNote>& notes) : size_(notes.size()) {
    // By instant, which orders the units too.
    const auto earlier = [&](std::uint32_t a, std::uint32_t b) {
      return notes[a].startAt < notes[b].startAt;
    };
    bool sorted = true;
    for (std::size_t n = 1; n < notes.size() && sorted; ++n)
      sorted = notes[n - 1].startAt <= notes[n].startAt;
    if (sorted) return;
    order_.resize(notes.size());
    std::iota(order_.begin(), order_.end(), 0u);
    std::stable_sort(order_.begin(), order_.end(), earlier);
  }
  std::size_t size() const { return size_; }
  std::uint32_t operator[](std::size_t k) const {
    return order_.empty() ? static_cast<std::uint32_t>(k) : order_[k];
  }

 private:
  std::size_t size_;
  std::vector<std::uint32_t> order_;  // empty when the notes come in order
};

// End: an instant or a driver unit, whichever the sweep goes by.
template <typename End>
class SoundingKeys {
 public:
  static constexpr int kNone = -1;

  // A note of `key` (0 to 127) begins, to end at `end`.
  void add(std::uint8_t key, End end) {
    const unsigned k = key & 127u;
    end_[k] = std::max(end_[k], end);
    bits_[k >> 6] |= std::uint64_t{1} << (k & 63);
  }

  // The latest end of the notes of `key` begun so far; End{} if none was.
  End endOf(int key) const { return end_[static_cast<unsigned>(key) & 127u]; }

  // The highest key sounding at `now` (a note ending at `now` no longer
  // sounds), or kNone. Times asked for must not go back.
  int highest(End now) {
    for (;;) {
      int key = kNone;
      if (bits_[1] != 0) {
        key = 127 - std::countl_zero(bits_[1]);
      } else if (bits_[0] != 0) {
        key = 63 - std::countl_zero(bits_[0]);
      }
      if (key == kNone || end_[static_cast<unsigned>(key)] > now) return key;
      clear(key);
    }
  }

  // The lowest key sounding at `now`, or kNone; as highest().
  int lowest(End now) {
    for (;;) {
      int key = kNone;
      if (bits_[0] != 0) {
        key = std::countr_zero(bits_[0]);
      } else if (bits_[1] != 0) {
        key = 64 + std::countr_zero(bits_[1]);
      }
      if (key == kNone || end_[static_cast<unsigned>(key)] > now) return key;
      clear(key);
    }
  }

 private:
  void clear(int key) {
    const auto k = static_cast<unsigned>(key);
    bits_[k >> 6] &= ~(std::uint64_t{1} << (k & 63));
  }

  std::array<End, 128> end_{};
  std::array<std::uint64_t, 2> bits_{};  // the keys that may still sound
};

}  // namespace notepack::midiprep
