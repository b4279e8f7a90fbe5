// The timeline of a song whose note events the fit has taken out of the
// parsed file, in the little room the fit keeps of it: the tick of each
// instant, where each note's events stand in the file, and the notes the
// walk left out, by instant. With the file's other events it gives back
// every instant's tick, exact time and other events as the walk of the whole
// file gave them, for about 4 bytes an instant, where the parsed note events
// took 64 bytes a note.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "smf_parser.hpp"
#include "smf_timeline.hpp"

namespace notepack::midiprep {

// The ticks of a walk's instants, in order: each as its step from the one
// before in 32 bits, the rare longer steps (ticks reach 2^64) kept aside.
class InstantTicks {
 public:
  // Room for `instants` at once: growing by doubling would hold the list
  // twice for a while.
  void reserve(std::size_t instants) { steps_.reserve(instants); }
  void push(std::uint64_t tick);
  std::size_t size() const { return steps_.size(); }

  // Reads the ticks in order, from the first.
  class Reader {
   public:
    explicit Reader(const InstantTicks& ticks) : ticks_(ticks) {}
    // The next instant's tick; only while instants remain.
    std::uint64_t next();

   private:
    const InstantTicks& ticks_;
    std::size_t at_ = 0;
    std::size_t nextLong_ = 0;
    std::uint64_t tick_ = 0;
  };

 private:
  static constexpr std::uint32_t kLongStep = 0xFFFFFFFFu;  // the step stands in longSteps_
  std::vector<std::uint32_t> steps_;
  std::vector<std::uint64_t> longSteps_;
  std::uint64_t last_ = 0;
};

// Byte offsets in the file, in 4 bytes each while every offset fits, as it
// does in any file under 4 GiB; else in 8.
class EventOffsets {
 public:
  // `wide` for a file whose offsets may reach 4 GiB.
  explicit EventOffsets(bool wide = false) : wide_(wide) {}
  void reserve(std::size_t count);
  void push(std::uint64_t offset);
  void set(std::size_t k, std::uint64_t offset);
  std::uint64_t operator[](std::size_t k) const { return wide_ ? wide_offsets_[k] : narrow_[k]; }

 private:
  bool wide_;
  std::vector<std::uint32_t> narrow_;
  std::vector<std::uint64_t> wide_offsets_;
};

// How many notes the walk left out at one instant, by reason.
struct LeftOutAt {
  std::uint32_t instant = 0;
  std::uint32_t zeroLength = 0;
  std::uint32_t strayOffs = 0;
};

// The notes left out of a walk that stopped after the instant `last`, as
// the walk itself reports them: `all` are those of the whole walk, `at`
// where they stand, in order.
NotesLeftOut leftOutUpTo(const NotesLeftOut& all, const std::vector<LeftOutAt>& at,
                         std::uint32_t last);

// The instants of the walk again, in order: each with its tick, its exact
// time along the file's tempo map and its other events, from a file that
// holds only its other events (with their tempos) and the ticks of the
// whole walk. Note events come elsewhere; the views of one instant last
// until the next.
class InstantClock {
 public:
  // Both must outlive the clock.
  InstantClock(const MidiFile& others, const InstantTicks& ticks);

  // The next instant, its note events empty; false after the last.
  bool next(InstantView& instant);
  // The instant last handed over, from 0.
  std::uint32_t at() const { return static_cast<std::uint32_t>(at_ - 1); }

 private:
  const MidiFile& file_;
  InstantTicks::Reader ticks_;
  std::size_t count_;
  std::size_t at_ = 0;
  TimelineWalk others_;
  InstantView pending_;  // the next instant with other events, while `morePending_`
  bool morePending_ = false;
  bool pendingOut_ = false;  // its other events were handed over with the last instant
  std::uint64_t tick_ = 0;
  ExactTime time_;
  std::uint32_t tempo_;
};

}  // namespace notepack::midiprep
