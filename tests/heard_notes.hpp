// The notes of a MIDI file as a player hears them, for tests that compare a
// prepared file with its original: paired as the timeline pairs them, with
// exact times in seconds.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "note_queues.hpp"
#include "smf.hpp"
#include "smf_parser.hpp"
#include "smf_timeline.hpp"

namespace notepack::testing {

struct HeardNote {
  unsigned channel = 0;
  unsigned key = 0;
  double start = 0;
  double end = 0;  // a note still sounding at the end ends with the song
};

inline std::vector<HeardNote> heardNotes(std::span<const std::uint8_t> bytes) {
  std::vector<std::string> warnings;
  const MidiFile file = parseMidiFile(bytes, warnings);
  const Timeline timeline = buildTimeline(file);
  std::vector<HeardNote> notes;
  NoteQueues<std::size_t> sounding;  // as indices into notes
  for (const Instant& instant : timeline.instants) {
    for (const Event* e : instant.offs) {
      // The timeline hands over only the note-offs that end a note.
      const std::optional<std::size_t> ended = sounding.pop(noteKey(e->channel(), e->data[0]));
      notes.at(ended.value()).end = instant.time.seconds();
    }
    for (const Event* e : instant.ons) {
      sounding.push(noteKey(e->channel(), e->data[0]), notes.size());
      notes.push_back({e->channel(), e->data[0], instant.time.seconds(), -1});
    }
  }
  for (HeardNote& n : notes)
    if (n.end < 0) n.end = timeline.end.seconds();
  return notes;
}

inline std::vector<HeardNote> heardNotes(const std::string& bytes) {
  return heardNotes(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// The note events of a file that sound no note: note-offs of keys not
// sounding and notes that start and end at one instant, by tick. `closing`
// tells the one that midiprep adds to keep the rest to the end: a note-off,
// the last note event, at the end of track.
struct SilentEvent {
  std::uint64_t tick = 0;
  bool closing = false;
};

inline std::vector<SilentEvent> silentNoteEvents(std::span<const std::uint8_t> bytes) {
  std::vector<std::string> warnings;
  const MidiFile file = parseMidiFile(bytes, warnings);
  std::vector<SilentEvent> silent;
  const Event* last = nullptr;  // the last note event, sounding or not
  const Event* lastSilent = nullptr;
  const TimelineTotals totals = walkTimeline(file, [&](const InstantView& instant) {
    for (const auto* group : {&instant.offs, &instant.ons, &instant.leftOut}) {
      for (const Event* e : *group) last = e;
    }
    for (const Event* e : instant.leftOut) {
      silent.push_back({instant.tick, false});
      lastSilent = e;
    }
    return true;
  });
  if (!silent.empty() && last == lastSilent && last->isNoteOff() &&
      silent.back().tick == totals.endTick) {
    silent.back().closing = true;
  }
  return silent;
}

inline std::vector<SilentEvent> silentNoteEvents(const std::string& bytes) {
  return silentNoteEvents(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Whether a prepared file adds to its notes only what midiprep may add: at
// most one closing note-off.
inline bool addsOnlyTheClosingNoteOff(std::span<const std::uint8_t> bytes) {
  const std::vector<SilentEvent> silent = silentNoteEvents(bytes);
  return silent.empty() || (silent.size() == 1 && silent.front().closing);
}

// The notes of `prepared` that are no note of `original` as the fit
// promises: the same channel and key, the onset within half a driver unit,
// the end no later (each original note matched once). Empty when all are.
inline std::vector<HeardNote> notesNotOf(const std::vector<HeardNote>& prepared,
                                         const std::vector<HeardNote>& original) {
  constexpr double kHalfUnit = 0.0015 + 1e-9;
  std::vector<bool> used(original.size(), false);
  std::vector<HeardNote> strangers;
  for (const HeardNote& n : prepared) {
    bool found = false;
    for (std::size_t k = 0; k < original.size() && !found; ++k) {
      const HeardNote& o = original[k];
      if (used[k] || o.channel != n.channel || o.key != n.key) continue;
      if (std::fabs(o.start - n.start) <= kHalfUnit && n.end <= o.end + kHalfUnit)
        used[k] = found = true;
    }
    if (!found) strangers.push_back(n);
  }
  return strangers;
}

}  // namespace notepack::testing
