#include "removed_notes.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "midi_timing.hpp"

namespace notepack::sngdump {

std::vector<Note> readRemovedNotes(InStream& in) {
  const MidiTiming timing = readMidiTiming(in);
  std::vector<Note> notes;
  // Per channel and key, the notes sounding, earliest first, as indices;
  // rarely more than one.
  std::array<std::vector<std::size_t>, 16 * 128> sounding;
  std::int64_t last = 0;
  for (const MidiNoteEvent& e : timing.notes) {
    const auto units = static_cast<std::int64_t>(e.units);
    last = std::max(last, units);
    const unsigned channel = e.status & 15u;
    std::vector<std::size_t>& queue = sounding[channel * 128 + (e.note & 127u)];
    if ((e.status & 0xF0) == 0x90) {
      queue.push_back(notes.size());
      notes.push_back({channel, e.note, units, units, 0, 0, true});
    } else if (!queue.empty()) {
      notes[queue.front()].end = units;
      queue.erase(queue.begin());
    }
  }
  for (const std::vector<std::size_t>& queue : sounding) {
    for (const std::size_t n : queue) notes[n].end = last;
  }
  std::stable_sort(notes.begin(), notes.end(),
                   [](const Note& a, const Note& b) { return a.start < b.start; });
  return notes;
}

std::vector<Note> readRemovedNotes(std::span<const std::uint8_t> bytes) {
  InStream in(bytes);
  return readRemovedNotes(in);
}

}  // namespace notepack::sngdump
