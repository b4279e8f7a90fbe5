// Writes a Standard MIDI File of format 0 with one track, event by event,
// into the bytes of the whole file: no list of events is held on the way,
// and the track's length is filled in when it ends. midiprep's mark
// (kPreparedMarkType in smf.hpp) follows the track.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "delay.hpp"

namespace notepack::midiprep {

// The longest delta-time of a MIDI file: four bytes of seven bits.
inline constexpr std::uint64_t kLongestDelta = 0x0FFFFFFF;

// The tempo of a retimed file, whose division is 1: one tick is one unit of
// the driver.
inline constexpr std::uint32_t kRetimedTempo = kUnitMicroseconds;

class Format0Writer {
 public:
  // `events` is how many are to come, for room made at once (a guess; 0 if
  // unknown).
  Format0Writer(std::uint16_t division, std::size_t events);

  // A writer of a retimed file: division 1, and its track begins with the
  // tempo event of kRetimedTempo.
  static Format0Writer retimed(std::size_t events);

  // Whether an event at `time` is within a delta-time's reach of the last.
  bool reaches(std::uint64_t time) const { return time - last_ <= kLongestDelta; }
  // An event at `time`, no earlier than the last and within its reach: its
  // status and data bytes, then any more of its bytes (a meta event's data).
  void event(std::uint64_t time, std::initializer_list<std::uint8_t> bytes,
             std::span<const std::uint8_t> more = {});
  std::uint64_t lastTime() const { return last_; }

  // Ends the track at `time` (brought up to the last event's reach) and
  // returns the whole file.
  std::vector<std::uint8_t> finish(std::uint64_t time);

 private:
  std::vector<std::uint8_t> file_;
  std::uint64_t last_ = 0;
};

}  // namespace notepack::midiprep
