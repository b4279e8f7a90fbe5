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

struct MidiNoteEvent {
  std::uint8_t status = 0;  // 0x8n for every note-off, velocity-0 note-ons too
  std::uint8_t note = 0;
  ExactTime at;
};

struct MidiTiming {
  std::uint16_t division = 0;
  // Every note event that a converter makes a record of, instant by instant:
  // the notes as a player pairs them, then those the pairing leaves out.
  std::vector<MidiNoteEvent> notes;
};

// Reads a MIDI file of any format with the full reader: tracks merged, notes
// paired as a player pairs them, every delta-time timed at the tempo before it.
// Throws MidiError for a file that cannot be read.
MidiTiming readMidiTiming(InStream& in);
MidiTiming readMidiTiming(std::span<const std::uint8_t> bytes);

}  // namespace notepack::sngdump
