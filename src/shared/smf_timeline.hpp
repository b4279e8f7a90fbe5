// The events of a parsed MIDI file on one timeline, instant by instant, with
// exact times from the tempo map and the notes paired as a player hears them.
#pragma once

#include <cstdint>
#include <string>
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
  // `songUnits` minus this time, in milliseconds.
  double millisecondsBefore(std::int64_t songUnits) const;
};

// All events at one tick of the merged timeline.
struct Instant {
  std::uint64_t tick = 0;
  ExactTime time;
  std::vector<const Event*> offs;    // note-offs (and velocity-0 note-ons) of sounding notes
  std::vector<const Event*> ons;     // note-ons, but for notes that end at this instant
  std::vector<const Event*> others;  // every other event, in order
};

struct Timeline {
  std::vector<Instant> instants;
  ExactTime end;  // of the latest end-of-track
  std::uint64_t endTick = 0;
  std::vector<std::string> warnings;
  std::size_t zeroLengthNotes = 0;  // left out: they start and end at one instant
  std::size_t strayOffs = 0;        // left out: no such note was sounding
};

// Merges the tracks (format 0 and 1 play together, format 2 one after the
// other), stable in time order, and times every instant. A tempo event takes
// effect after the instant it stands at. A note-off ends the earliest
// sounding note of its channel and number.
Timeline buildTimeline(const MidiFile& file);

}  // namespace notepack
