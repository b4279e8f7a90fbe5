// The voice fit as a stage of midiprep's pipeline: the notes of a timeline
// handed to fitVoices, and its outcome applied back to the timeline, so that
// the later stages time and write the fitted song as they would any other.
#pragma once

#include <cstdint>
#include <vector>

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

// Pairs the note-ons and note-offs of the timeline as it pairs them: an off
// ends the earliest sounding note of its channel and key. Positions are
// instant indices, units the instants' times rounded to driver units.
TimelineNotes notesOf(const Timeline& timeline);

// Leaves out the dropped and merged notes and moves the note-off of each
// shortened note to the instant where it now ends, among that instant's
// note-offs.
void applyFit(Timeline& timeline, const TimelineNotes& notes, const FitResult& fit);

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

// The whole stage: the timeline's notes fitted, and the timeline changed to
// match unless the song already fits.
struct FitStage {
  TimelineNotes notes;
  FitResult result;
};
FitStage fitTimeline(Timeline& timeline, const FitOptions& options);

}  // namespace notepack::midiprep
