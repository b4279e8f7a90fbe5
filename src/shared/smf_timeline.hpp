// The events of a parsed MIDI file on one timeline, instant by instant, with
// exact times from the tempo map and the notes paired as a player hears them.
// The walk holds one instant at a time and one counter per channel and note,
// so that its time grows with the events alone, whatever notes they play.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "smf_parser.hpp"

namespace notepack {

// An exact time: whole driver units of 3000 us plus remainder / divisor of a
// unit, the divisor being the division times 3000. Nothing is ever rounded.
struct ExactTime {
  std::uint64_t units = 0;
  std::uint64_t remainder = 0;
  std::uint64_t divisor = 1;

  // The nearest whole unit; halves go up.
  std::uint64_t roundedUnits() const { return units + (2 * remainder >= divisor ? 1 : 0); }
  double seconds() const;
  double milliseconds() const { return seconds() * 1000.0; }
  // `songUnits` minus this time, in milliseconds.
  double millisecondsBefore(std::int64_t songUnits) const;
  // The time `ticks` later at `tempo` microseconds per quarter note (the
  // divisor being the division times 3000), exact as the walk times instants.
  ExactTime after(std::uint64_t ticks, std::uint32_t tempo) const;
  // Moves this time `ticks` later at `tempo`: the one clock of every walk,
  // which takes a step on every instant.
  void advance(std::uint64_t ticks, std::uint32_t tempo);
};

inline void ExactTime::advance(std::uint64_t ticks, std::uint32_t tempo) {
  // In steps of 2^32 - 1 ticks, so that ticks times tempo stays below 2^64.
  while (ticks > 0) {
    const std::uint64_t step = ticks > 0xFFFFFFFFu ? 0xFFFFFFFFu : ticks;
    ticks -= step;
    const std::uint64_t passed = step * tempo;
    // The divisor fits in 32 bits, and so does the time passed between
    // most instants; a 32-bit division costs a fraction of a 64-bit one.
    if (passed <= 0xFFFFFFFFu && divisor <= 0xFFFFFFFFu) {
      const auto small = static_cast<std::uint32_t>(passed);
      const auto small_divisor = static_cast<std::uint32_t>(divisor);
      units += small / small_divisor;
      remainder += small % small_divisor;
    } else {
      units += passed / divisor;
      remainder += passed % divisor;
    }
    if (remainder >= divisor) {
      remainder -= divisor;
      ++units;
    }
  }
}

// All events at one tick of the merged timeline, as the walk hands them over:
// the views last until the next instant.
struct InstantView {
  std::uint64_t tick = 0;
  ExactTime time;
  std::span<const Event* const> offs;    // note-offs (and velocity-0 note-ons) of sounding notes
  std::span<const Event* const> ons;     // note-ons, but for notes that end at this instant
  std::span<const Event* const> others;  // every other event, in order
  // Note events that the pairing leaves out (both events of a note that
  // starts and ends here, note-offs of notes not sounding). The converter
  // still writes a record for each, so a timing check needs them.
  std::span<const Event* const> leftOut;
};

// A note that the walk leaves out, and where its note-off stands in the
// file.
struct LeftOutNote {
  enum class Reason : std::uint8_t {
    kZeroLength,  // it starts and ends at one instant
    kStrayOff,    // a note-off of a note that is not sounding
  };
  Reason reason = Reason::kZeroLength;
  std::size_t track = 0;     // 0-based
  std::uint64_t offset = 0;  // of the note-off, in bytes from the file's start
  std::uint64_t tick = 0;    // of the note-off, in its track
  std::uint8_t channel = 0;
  std::uint8_t note = 0;

  friend bool operator==(const LeftOutNote&, const LeftOutNote&) = default;
};

// Of each reason, this many notes left out are kept by place; the rest are
// only counted, so that a hostile file costs no memory for them.
inline constexpr std::size_t kLeftOutKept = 5;

// The notes that a walk leaves out: all of them counted by reason, the
// first kLeftOutKept of each reason kept in the order the walk met them.
struct NotesLeftOut {
  std::vector<LeftOutNote> first;
  std::size_t zeroLength = 0;
  std::size_t strayOffs = 0;

  friend bool operator==(const NotesLeftOut&, const NotesLeftOut&) = default;
};

// What the walk found besides the instants.
struct TimelineTotals {
  ExactTime end;  // of the latest end-of-track
  std::uint64_t endTick = 0;
  NotesLeftOut leftOut;
};

// Which events of a held file a walk hands over: those for which it is
// true; every event when it is empty.
using EventFilter = std::function<bool(const Event&)>;

// Merges the tracks (format 0 and 1 play together, format 2 one after the
// other), stable in time order, and times every instant. A tempo event takes
// effect after the instant it stands at. A note-off ends the earliest
// sounding note of its channel and number. `visit` sees each instant in
// turn; when it returns false the walk stops there, and the totals cover
// what was walked. A held file (holdMidiFile) is walked from its bytes, a
// track's events decoded as the merge reaches them, with the same instants
// and totals as the parsed file; its walk takes only the events that `keep`
// keeps, as if the others were not in the file.
TimelineTotals walkTimeline(const MidiFile& file,
                            const std::function<bool(const InstantView&)>& visit);
TimelineTotals walkTimeline(const MidiFile& file, EventFilter keep,
                            const std::function<bool(const InstantView&)>& visit);

// The same walk, an instant at a time as the caller asks for it: for work
// that goes along another sequence side by side with the file's.
class TimelineWalk {
 public:
  class Source;  // where the events come from: the parsed file, its held bytes, or a second read
  // `file` must outlive the walk. A filter is for a held file only, as
  // walkTimeline says; given for a parsed one it throws invalid_argument.
  explicit TimelineWalk(const MidiFile& file, EventFilter keep = {});
  // The walk of a file that scanMidiFile has read, reading its events
  // again: of one track, from `in`, which stands at the track's first event;
  // of several, through a window on `in`'s file for each (InStream::windowAt,
  // a small buffer each, so `in` must be a regular file or bytes in memory).
  // Only two ticks' events are held. Both must outlive the walk. Throws
  // MidiError ("the file changed while it was read") where the file is no
  // longer the one scanned.
  TimelineWalk(InStream& in, const MidiFile& scanned);
  ~TimelineWalk();
  TimelineWalk(TimelineWalk&&) noexcept;
  TimelineWalk& operator=(TimelineWalk&&) noexcept;

  // The next instant, whose views last until the next call; false once
  // every event has been handed over.
  bool next(InstantView& instant);
  // The totals of what was walked; the end is set only when next() has
  // returned false. Called once, last.
  TimelineTotals finish();
  // The data of a meta or system-exclusive event of the instant in hand
  // (file.bytesOf(e) of a parsed or held file; a walk that reads the file
  // again keeps the data only while the instant is out).
  std::span<const std::uint8_t> bytesOf(const Event& e) const;

 private:
  class State;  // the walk's tables, kept off the caller's stack
  std::unique_ptr<State> state_;
};

// An instant held for later.
struct Instant {
  std::uint64_t tick = 0;
  ExactTime time;
  std::vector<const Event*> offs;
  std::vector<const Event*> ons;
  std::vector<const Event*> others;
};

// The whole walk, held: for the work that looks ahead or goes back.
struct Timeline {
  std::vector<Instant> instants;
  ExactTime end;
  std::uint64_t endTick = 0;
  NotesLeftOut leftOut;
};

// Of a parsed file: the instants point at its events (a held file's walk
// keeps them only while their instant is out, and throws invalid_argument).
Timeline buildTimeline(const MidiFile& file);

// The view of a held instant.
InstantView viewOf(const Instant& instant);

}  // namespace notepack
