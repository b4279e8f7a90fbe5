#include "midi_timing.hpp"

#include "smf.hpp"
#include "smf_parser.hpp"

namespace notepack::sngdump {

MidiTiming readMidiTiming(InStream& in) {
  std::vector<std::string> warnings;  // a file that plays is timed as it plays
  const MidiFile file = parseMidiFile(in, warnings);
  MidiTiming timing;
  timing.division = file.division;
  // Made at its size: grown as it is filled, the list would hold up to half
  // as much again beside the parsed file.
  std::size_t noteEvents = 0;
  for (const Track& track : file.tracks) {
    for (const Event& e : track.events) noteEvents += e.isNoteOn() || e.isNoteOff() ? 1 : 0;
  }
  timing.notes.reserve(noteEvents);
  const TimelineTotals totals = walkTimeline(file, [&](const InstantView& instant) {
    timing.divisor = instant.time.divisor;
    const auto add = [&](std::uint8_t status, std::uint8_t note) {
      timing.notes.push_back(
          {instant.time.units, static_cast<std::uint32_t>(instant.time.remainder), status, note});
    };
    for (const Event* e : instant.offs)
      add(static_cast<std::uint8_t>(kNoteOff | e->channel()), e->data[0]);
    for (const Event* e : instant.ons) add(e->status, e->data[0]);
    for (const Event* e : instant.leftOut) {
      add(e->isNoteOn() ? e->status : static_cast<std::uint8_t>(kNoteOff | e->channel()),
          e->data[0]);
    }
    return true;
  });
  timing.end = totals.end;
  timing.divisor = totals.end.divisor;
  return timing;
}

MidiTiming readMidiTiming(std::span<const std::uint8_t> bytes) {
  InStream in(bytes);
  return readMidiTiming(in);
}

}  // namespace notepack::sngdump
