// Songs for the tests of the piano roll, made from notes as a test writes
// them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "piano_roll.hpp"
#include "song_reader.hpp"

namespace notepack::sngdump::testing {

// A note as a test writes it: channel, number, start and end in units.
struct Played {
  unsigned channel;
  unsigned note;
  std::int64_t start;
  std::int64_t end;
};

// The records that play `notes`, note-offs before note-ons at one time.
inline std::vector<Record> recordsOf(const std::vector<Played>& notes) {
  struct Timed {
    std::int64_t time;
    int order;  // note-offs first
    Record record;
  };
  std::vector<Timed> events;
  for (const Played& p : notes) {
    events.push_back({p.start,
                      1,
                      {0, static_cast<std::uint8_t>(0x90 | p.channel),
                       static_cast<std::uint8_t>(p.note), p.start, 0}});
    events.push_back({p.end,
                      0,
                      {0, static_cast<std::uint8_t>(0x80 | p.channel),
                       static_cast<std::uint8_t>(p.note), p.end, 0}});
  }
  std::stable_sort(events.begin(), events.end(), [](const Timed& a, const Timed& b) {
    return a.time != b.time ? a.time < b.time : a.order < b.order;
  });
  std::vector<Record> records;
  for (const Timed& e : events) records.push_back(e.record);
  return records;
}

// `notes` ready to draw, in a song at least `length` units long.
inline RollSong songOf(const std::vector<Played>& notes, std::int64_t length = 0) {
  RollSong song = rollSong(recordsOf(notes));
  song.survey.length = std::max(song.survey.length, length);
  return song;
}

}  // namespace notepack::sngdump::testing
