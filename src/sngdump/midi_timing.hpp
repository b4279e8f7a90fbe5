// The exact times of the note events of the format 0 MIDI file that a song
// was converted from, read as the converter reads the file.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace notepack::sngdump {

// A file that cannot be timed; the text says why.
struct MidiError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// An exact time: whole microseconds plus remainder / division of one.
struct ExactTime {
  std::int64_t micros = 0;
  std::uint64_t remainder = 0;
};

struct MidiNoteEvent {
  std::uint8_t status = 0;
  std::uint8_t note = 0;
  ExactTime at;
};

struct MidiTiming {
  std::uint16_t division = 0;
  std::vector<MidiNoteEvent> notes;  // note-ons and note-offs, in file order
};

// Reads the note events and the tempo map. Each delta-time passes at the tempo
// set before it, which is how a MIDI player times the file.
MidiTiming readMidiTiming(std::span<const std::uint8_t> bytes);

// song time (in driver units) minus MIDI time, in milliseconds.
long double differenceMs(std::int64_t songUnits, const ExactTime& midi, std::uint16_t division);

}  // namespace notepack::sngdump
