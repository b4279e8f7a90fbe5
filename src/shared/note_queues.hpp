// The notes sounding on each key (channel and note number), earliest first:
// what pairs a note-off with the note it ends, since a note-off ends the
// earliest sounding note of its key.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "smf.hpp"

namespace notepack {

// One queue per key, threaded through a shared pool whose free entries are
// reused: memory grows with the most notes sounding at once, and a push or
// pop costs no allocation once the pool has grown, where a deque per key
// would cost an allocation for each of the 2048 keys.
template <typename Value>
class NoteQueues {
 public:
  // Only the heads are set: a key's tail is read only while its queue holds
  // a note, which the push that set it put there, so a start (a tool that
  // reads a small song, each with a few of these) clears 8 KB, not 16.
  NoteQueues() { first_.fill(kNone); }
  // Never copied, as the tails of empty queues hold no value.
  NoteQueues(const NoteQueues&) = delete;
  NoteQueues& operator=(const NoteQueues&) = delete;

  // Room for `sounding` notes at once without growing.
  void reserve(std::size_t sounding) { pool_.reserve(sounding); }

  // Whether a note of `key` (a noteKey()) sounds.
  bool sounds(unsigned key) const { return first_[key] != kNone; }

  // `value` starts sounding on `key`, after those already there.
  void push(unsigned key, const Value& value) {
    std::uint32_t slot = free_;
    if (slot == kNone) {
      slot = static_cast<std::uint32_t>(pool_.size());
      pool_.push_back({value, kNone});
    } else {
      free_ = pool_[slot].next;
      pool_[slot] = {value, kNone};
    }
    if (first_[key] == kNone) {
      first_[key] = slot;
    } else {
      pool_[last_[key]].next = slot;
    }
    last_[key] = slot;
  }

  // The earliest note of `key`, taken out; none when no note of it sounds.
  std::optional<Value> pop(unsigned key) {
    const std::uint32_t slot = first_[key];
    if (slot == kNone) return std::nullopt;
    first_[key] = pool_[slot].next;
    pool_[slot].next = free_;
    free_ = slot;
    return pool_[slot].value;
  }

  // Calls visit(key, value) for every note still sounding: by key, and
  // earliest first within a key.
  template <typename Visit>
  void forEach(Visit&& visit) const {
    for (unsigned key = 0; key < kNoteKeys; ++key) {
      for (std::uint32_t slot = first_[key]; slot != kNone; slot = pool_[slot].next) {
        visit(key, pool_[slot].value);
      }
    }
  }

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  struct Entry {
    Value value;
    std::uint32_t next;  // the next of its key, or of the free list
  };

  std::vector<Entry> pool_;
  std::uint32_t free_ = kNone;                  // the first free entry of pool_
  std::array<std::uint32_t, kNoteKeys> first_;  // per key, the earliest in pool_
  std::array<std::uint32_t, kNoteKeys> last_;   // and the latest, while there is one
};

}  // namespace notepack
