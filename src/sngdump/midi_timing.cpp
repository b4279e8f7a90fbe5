#include "midi_timing.hpp"

#include <algorithm>

#include "delay.hpp"
#include "file_id.hpp"
#include "smf.hpp"

namespace notepack::sngdump {

MidiFile readTimedFile(InStream& in) {
  std::vector<std::string> warnings;
  return holdMidiFile(in, warnings);
}

MidiNoteStream::MidiNoteStream(const MidiFile& file)
    : walk_(file),
      division_(file.division),
      divisor_(std::uint64_t{file.division} * kUnitMicroseconds) {}

MidiNoteStream::MidiNoteStream(InStream& in, const MidiFile& scanned)
    : walk_(in, scanned),
      division_(scanned.division),
      divisor_(std::uint64_t{scanned.division} * kUnitMicroseconds) {}

bool MidiNoteStream::next(MidiNoteEvent& event) {
  while (true) {
    // The offs, then the ons, then the notes that the pairing left out.
    std::size_t i = taken_;
    const Event* e = nullptr;
    std::uint8_t status = 0;
    if (i < instant_.offs.size()) {
      e = instant_.offs[i];
      status = static_cast<std::uint8_t>(kNoteOff | e->channel());
    } else if ((i -= instant_.offs.size()) < instant_.ons.size()) {
      e = instant_.ons[i];
      status = e->status;
    } else if ((i -= instant_.ons.size()) < instant_.leftOut.size()) {
      e = instant_.leftOut[i];
      status = e->isNoteOn() ? e->status : static_cast<std::uint8_t>(kNoteOff | e->channel());
    }
    if (e != nullptr) {
      ++taken_;
      event = {instant_.time.units, static_cast<std::uint32_t>(instant_.time.remainder), status,
               e->data[0]};
      return true;
    }
    if (!walk_.next(instant_)) return false;
    taken_ = 0;
  }
}

ExactTime MidiNoteStream::end() {
  return walk_.finish().end;
}

TimingSource readTimingSource(InStream& in, const std::function<void(InStream&)>& reopen) {
  TimingSource source;
  if (in.knownSize() == 0) {
    source.file = readTimedFile(in);
    return source;
  }
  std::vector<std::string> warnings;
  source.file = scanMidiFile(in, warnings);
  source.events = std::make_unique<InStream>();
  reopen(*source.events);
  // One track is read on from its first event; several through a window
  // each on the file, wherever this stream stands.
  if (source.file.tracks.size() == 1 &&
      !skipTo(*source.events, source.file.tracks[0].eventsStart)) {
    throw MidiError(kFileChanged);
  }
  return source;
}

MidiTiming readMidiTiming(InStream& in) {
  const MidiFile file = readTimedFile(in);
  MidiTiming timing;
  timing.division = file.division;
  // Made at its size: grown as it is filled, the list would hold up to half
  // as much again beside the parsed file.
  std::size_t noteEvents = 0;
  for (std::size_t t = 0; t < file.tracks.size(); ++t) {
    HeldEvents events(file, t);
    for (Event e; events.next(e);) noteEvents += e.isNoteOn() || e.isNoteOff() ? 1 : 0;
  }
  timing.notes.reserve(noteEvents);
  MidiNoteStream stream(file);
  MidiNoteEvent event;
  while (stream.next(event)) timing.notes.push_back(event);
  timing.end = stream.end();
  timing.divisor = timing.end.divisor;
  return timing;
}

MidiTiming readMidiTiming(std::span<const std::uint8_t> bytes) {
  InStream in(bytes);
  return readMidiTiming(in);
}

}  // namespace notepack::sngdump
