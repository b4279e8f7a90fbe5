// The song's timing against the MIDI file it came from, as numbers: each
// record is matched, in order, with the first note event of the same kind,
// channel and number that is left, and the differences are summed up. Fed a
// record at a time, so that the records need not be held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "buckets.hpp"
#include "midi_timing.hpp"
#include "smf.hpp"
#include "song_records.hpp"

namespace notepack::sngdump {

// A record as the comparison names it.
struct RecordRef {
  std::size_t index = 0;  // 0-based, in the song
  std::uint8_t status = 0;
  std::uint8_t note = 0;
  std::int64_t time = 0;  // units
};

struct TimingComparison {
  std::uint16_t division = 0;
  std::size_t compared = 0;          // records with a note event
  std::size_t unmatchedRecords = 0;  // records without one
  RecordRef firstUnmatched;          // when there are any
  std::size_t unmatchedEvents = 0;   // note events of the file not in the song
  double largest = 0;                // ms, song minus file, largest in size
  RecordRef largestAt;               // when anything was compared
  double largestMidiMs = 0;          // the file's time there
  double total = 0;                  // sum of the differences, ms
  std::int64_t songEnd = 0;          // units: the last record's time
  double midiEndMs = 0;              // the file's end of track
  double endDifference = 0;          // ms, the song's end minus the file's
  bool restToEnd = false;            // the song ends with a closing record

  double mean() const { return compared == 0 ? 0 : total / static_cast<double>(compared); }
  // Whether every record and event is matched, none further off than `ms`,
  // and the song ends no more than `ms` before the file.
  bool within(double ms) const;
  bool endsEarly(double ms) const { return endDifference < -ms; }
};

class TimingMatcher {
 public:
  // `timing` must outlive the matcher.
  explicit TimingMatcher(const MidiTiming& timing);
  // The closing record (`restToEnd`) is compared like any other when the
  // file has a note event for it (a file that midiprep wrote has); else only
  // the song's end, which it makes, is compared.
  void add(const Record& record, std::size_t index, bool restToEnd = false);
  TimingComparison finish() const;

 private:
  // A note-on and a note-off are matched apart: the note-offs' keys first,
  // then the note-ons'.
  static unsigned keyOf(std::uint8_t status, std::uint8_t note) {
    return ((status & 0xF0) == kNoteOn ? kNoteKeys : 0) + noteKey(status & 15u, note & 0x7Fu);
  }
  static constexpr unsigned kKeys = 2 * kNoteKeys;

  const MidiTiming& timing_;
  // The events of each key in time order, as indices into timing_.notes,
  // and per key how many of them are matched.
  Buckets<std::uint32_t> byKey_;
  std::vector<std::uint32_t> matched_;
  TimingComparison result_;
};

}  // namespace notepack::sngdump
