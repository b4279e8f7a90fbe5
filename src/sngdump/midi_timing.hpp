// The exact times of the note events of the MIDI file that a song came from,
// for comparison with the times that the song's delays add up to.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "byte_input.hpp"
#include "smf_timeline.hpp"

namespace notepack::sngdump {

// A note event and its exact time, in 16 bytes: a file of millions of events
// is held whole for the comparison, and every time of one file shares its
// divisor, so that is kept once, in MidiTiming.
struct MidiNoteEvent {
  std::uint64_t units = 0;
  std::uint32_t remainder = 0;  // below the divisor, the division times 3000
  std::uint8_t status = 0;      // 0x8n for every note-off, velocity-0 note-ons too
  std::uint8_t note = 0;
};

static_assert(sizeof(MidiNoteEvent) == 16, "a note event of the file is held in 16 bytes");

struct MidiTiming {
  std::uint16_t division = 0;
  std::uint64_t divisor = 1;  // of every event's remainder
  // Every note event that a converter makes a record of, instant by instant:
  // the notes as a player pairs them, then those the pairing leaves out.
  std::vector<MidiNoteEvent> notes;
  ExactTime end;  // of the latest end of track: where the song should end

  ExactTime timeOf(const MidiNoteEvent& e) const { return {e.units, e.remainder, divisor}; }
};

// Reads a MIDI file of any format with the full reader: tracks merged, notes
// paired as a player pairs them, every delta-time timed at the tempo before it.
// Throws MidiError for a file that cannot be read.
MidiTiming readMidiTiming(InStream& in);
MidiTiming readMidiTiming(std::span<const std::uint8_t> bytes);

}  // namespace notepack::sngdump
