// The voice fit as a stage of midiprep's pipeline: the notes of a file's
// timeline handed to fitVoices, and its outcome applied to a second walk of
// the timeline, so that the later stages time and write the fitted song as
// they would any other. The timeline itself is never held.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "prepare.hpp"
#include "smf_timeline.hpp"
#include "voice_fit.hpp"

namespace notepack::midiprep {

// The notes of a timeline, numbered in the order of their note-ons, with
// the events that start and end each.
struct TimelineNotes {
  std::vector<FitNote> notes;
  std::vector<const Event*> ons;   // per note
  std::vector<const Event*> offs;  // per note
};

// Pairs the note-ons and note-offs of the file's timeline as it pairs them:
// an off ends the earliest sounding note of its channel and key. Positions
// are instant indices, units the instants' times rounded to driver units.
TimelineNotes notesOf(const MidiFile& file);

// The file's timeline walked with the fit applied: the dropped and merged
// notes left out, and the note-off of each shortened note moved to the
// instant where it now ends, among that instant's note-offs. A song that
// fits is walked as it is. The source refers to all three arguments.
InstantSource fittedInstants(const MidiFile& file, const TimelineNotes& notes,
                             const FitResult& fit);

// A piece of sound that the fit took away: a dropped note, or the tail of a
// shortened one, in driver units.
struct RemovedSound {
  std::uint64_t startUnit = 0;
  std::uint64_t endUnit = 0;  // after startUnit
  std::uint8_t channel = 0;
  std::uint8_t key = 0;
  std::uint8_t velocity = 0;
};

// What the fit took away, by onset; pieces shorter than a unit left out.
std::vector<RemovedSound> removedSound(const TimelineNotes& notes, const FitResult& fit);

// The removed sound as a song of its own, retimed (division 1, a tempo of
// one driver unit a tick): the bytes of the whole file.
std::vector<std::uint8_t> removedSong(const std::vector<RemovedSound>& removed);

// The whole stage: the file's notes and how they are fitted.
struct FitStage {
  TimelineNotes notes;
  FitResult result;
};
FitStage fitSong(const MidiFile& file, const FitOptions& options);

}  // namespace notepack::midiprep
