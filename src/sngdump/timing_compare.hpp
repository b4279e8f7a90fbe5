// The song's timing against the MIDI file it came from, as numbers: each
// record is matched, in order, with the first note event of the same kind,
// channel and number that is left, and the differences are summed up. The
// song, fed a record at a time, and the file are walked side by side: only
// the file's events read ahead and not yet matched are held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "midi_timing.hpp"
#include "note_queues.hpp"
#include "smf.hpp"
#include "smf_parser.hpp"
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
  explicit TimingMatcher(MidiNoteStream events);
  // The closing record (`restToEnd`) is compared like any other when the
  // file has a note event for it (a file that midiprep wrote has); else only
  // the song's end, which it makes, is compared.
  void add(const Record& record, std::size_t index, bool restToEnd = false);
  // Reads the rest of the file, whose events are left unmatched. Called
  // once, last.
  TimingComparison finish();
  // The most events that were ever read ahead of the song and waiting for
  // their record: what the matcher's memory grows with.
  std::size_t mostWaiting() const { return mostWaiting_; }

 private:
  // A note-on and a note-off are matched apart, each by channel and number.
  struct Pending {
    std::uint64_t units = 0;
    std::uint32_t remainder = 0;
  };
  NoteQueues<Pending>& queueOf(std::uint8_t status) {
    return (status & 0xF0) == kNoteOn ? ons_ : offs_;
  }
  // The earliest event of the record's kind and key that is left, the file
  // read on as far as it takes; none when the file holds no more.
  std::optional<Pending> take(std::uint8_t status, std::uint8_t note);

  MidiNoteStream events_;
  // The events read and not yet matched, earliest first per key.
  NoteQueues<Pending> offs_;
  NoteQueues<Pending> ons_;
  std::size_t waiting_ = 0;  // how many
  std::size_t mostWaiting_ = 0;
  TimingComparison result_;
};

}  // namespace notepack::sngdump
