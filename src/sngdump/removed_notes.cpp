/*
 * Pairs a MIDI file's note events in one pass: a note-on appends a note and queues its index by
 * channel and key, and a later note-off pops that index to fill in the end. The byte overload
 * wraps its span in an InStream and takes the same path.
 */
#include "removed_notes.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "midi_timing.hpp"
#include "note_queues.hpp"
#include "smf.hpp"

namespace notepack::sngdump {

std::vector<Note> readRemovedNotes(InStream& in) {
  const MidiTiming timing = readMidiTiming(in);
  std::vector<Note> notes;
  NoteQueues<std::size_t> sounding;  // as indices into notes
  std::int64_t last = 0;
  for (const MidiNoteEvent& e : timing.notes) {
    const auto units = static_cast<std::int64_t>(e.units);
    last = std::max(last, units);
    const unsigned channel = e.status & 15u;
    const unsigned key = noteKey(channel, e.note & 127u);
    if ((e.status & 0xF0) == kNoteOn) {
      sounding.push(key, notes.size());
      notes.push_back({channel, e.note, units, units, 0, 0, true});
    } else if (const std::optional<std::size_t> ended = sounding.pop(key)) {
      notes[*ended].end = units;
    }
  }
  // This has to come before the sort, since the queued indices count notes in arrival order.
  sounding.forEach([&](unsigned, std::size_t n) { notes[n].end = last; });
  std::stable_sort(notes.begin(), notes.end(),
                   [](const Note& a, const Note& b) { return a.start < b.start; });
  return notes;
}

std::vector<Note> readRemovedNotes(std::span<const std::uint8_t> bytes) {
  InStream in(bytes);
  return readRemovedNotes(in);
}

}  // namespace notepack::sngdump
