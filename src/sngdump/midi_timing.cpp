#include "midi_timing.hpp"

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
  walkTimeline(file, [&](const InstantView& instant) {
    for (const Event* e : instant.offs) {
      timing.notes.push_back(
          {static_cast<std::uint8_t>(0x80 | e->channel()), e->data[0], instant.time});
    }
    for (const Event* e : instant.ons) {
      timing.notes.push_back({e->status, e->data[0], instant.time});
    }
    for (const Event* e : instant.leftOut) {
      const std::uint8_t status = e->isNoteOn() ? e->status : 0x80 | e->channel();
      timing.notes.push_back({status, e->data[0], instant.time});
    }
    return true;
  });
  return timing;
}

MidiTiming readMidiTiming(std::span<const std::uint8_t> bytes) {
  InStream in(bytes);
  return readMidiTiming(in);
}

}  // namespace notepack::sngdump
