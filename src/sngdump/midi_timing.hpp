// The exact times of the note events of the MIDI file that a song came from,
// for comparison with the times that the song's delays add up to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "byte_input.hpp"
#include "smf_parser.hpp"
#include "smf_timeline.hpp"

namespace notepack::sngdump {

// A note event and its exact time, in 16 bytes: every time of one file
// shares its divisor, so that is kept once, by the stream or the list.
struct MidiNoteEvent {
  std::uint64_t units = 0;
  std::uint32_t remainder = 0;  // below the divisor, the division times 3000
  std::uint8_t status = 0;      // 0x8n for every note-off, velocity-0 note-ons too
  std::uint8_t note = 0;
};

static_assert(sizeof(MidiNoteEvent) == 16, "a note event of the file is held in 16 bytes");

// Reads a MIDI file of any format with the full reader, its warnings
// dropped: a file that plays is timed as it plays. The file is held as its
// bytes, about four an event, and walked from them. Throws MidiError for a
// file that cannot be read.
MidiFile readTimedFile(InStream& in);

// Every note event of a file that a converter makes a record of, one at a
// time along its timeline (tracks merged, notes paired as a player pairs
// them, every delta-time timed at the tempo before it), instant by instant:
// the notes as a player pairs them, then those the pairing leaves out.
// Nothing is held but the instant in hand.
class MidiNoteStream {
 public:
  // `file` must outlive the stream.
  explicit MidiNoteStream(const MidiFile& file);
  // The events of a scanned file, read again from `in` as TimelineWalk
  // reads them; both must outlive the stream.
  MidiNoteStream(InStream& in, const MidiFile& scanned);

  // The next note event; false once there are no more.
  bool next(MidiNoteEvent& event);
  // The latest end of track, where the song should end: once next() has
  // returned false. Called once.
  ExactTime end();

  std::uint16_t division() const { return division_; }
  ExactTime timeOf(const MidiNoteEvent& e) const { return {e.units, e.remainder, divisor_}; }

 private:
  TimelineWalk walk_;
  InstantView instant_;
  std::size_t taken_ = 0;  // events of instant_ handed over
  std::uint16_t division_ = 0;
  std::uint64_t divisor_ = 1;
};

// The MIDI file that a song is compared with. A regular file is checked
// whole first, so that a fault stops the run before anything is told, and
// then read a second time as it is walked, holding none of its events (a
// file of several tracks through a window of a small buffer on each); a
// pipe, which cannot be read twice, is held as its bytes and walked from
// them.
struct TimingSource {
  MidiFile file;                     // scanned, or held whole
  std::unique_ptr<InStream> events;  // the second read, where there is one

  MidiNoteStream notes() const {
    return events ? MidiNoteStream(*events, file) : MidiNoteStream(file);
  }
};

// Reads `in`, open on `path`, as the source above; `reopen` opens `path`
// again for the second read. Throws MidiError for a file that cannot be read.
TimingSource readTimingSource(InStream& in, const std::function<void(InStream&)>& reopen);

// Every note event of a file at once, for the work that looks back over them.
struct MidiTiming {
  std::uint16_t division = 0;
  std::uint64_t divisor = 1;  // of every event's remainder
  std::vector<MidiNoteEvent> notes;
  ExactTime end;  // of the latest end of track: where the song should end

  ExactTime timeOf(const MidiNoteEvent& e) const { return {e.units, e.remainder, divisor}; }
};

// Throws MidiError for a file that cannot be read.
MidiTiming readMidiTiming(InStream& in);
MidiTiming readMidiTiming(std::span<const std::uint8_t> bytes);

}  // namespace notepack::sngdump
