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
#include <cstdint>

namespace notepack::midiprep {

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
