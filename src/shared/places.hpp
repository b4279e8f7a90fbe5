// Places in a song, as the tools' messages name them: where an event stands
// in the file, for the one who mends the file; and where an instant of the
// merged timeline stands in the song, as a musician finds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bar_beat.hpp"
#include "smf_parser.hpp"
#include "smf_timeline.hpp"

namespace notepack {

// An event's place in the file: its track (counted from 0), its offset in
// bytes from the file's start, and its tick in its track.
struct EventPlace {
  std::size_t track = 0;
  std::uint64_t offset = 0;
  std::uint64_t tick = 0;
};

// "track 1, offset 38, tick 192" (tracks counted from 1).
std::string placeText(const EventPlace& place);

// An instant's place in the song: its tick on the merged timeline, its exact
// time, and its bar and beat counted from the time signatures before it.
struct SongPlace {
  std::uint64_t tick = 0;
  ExactTime time;
  BarBeat barBeat;
};

// "0.521 s (bar 1, beat 2.04)".
std::string placeText(const SongPlace& place);

// The places of chosen instants of a file's timeline (numbered from 0 in
// the order of the walk), found in one walk.
class SongPlaces {
 public:
  // Found in a walk of its own. Instants past the last stand for the song's end.
  SongPlaces(const MidiFile& file, std::vector<std::uint32_t> instants);
  // Found along a walk of the timeline made for another purpose, which
  // saves a walk: that walk hands each of its instants to noteInstant, then
  // its totals to noteEnd.
  SongPlaces(std::uint16_t division, std::vector<std::uint32_t> instants);
  void noteInstant(const MidiFile& file, const InstantView& instant);
  void noteEnd(const TimelineTotals& totals);
  // The place of one of the chosen instants.
  SongPlace operator()(std::uint32_t instant) const;

 private:
  std::vector<std::uint32_t> instants_;  // ascending, each once
  std::vector<SongPlace> places_;        // of each
  SongPlace end_;
  BarCounter counter_;
  std::uint32_t at_ = 0;  // the next instant of the walk
};

}  // namespace notepack
