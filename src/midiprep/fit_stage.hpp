// The voice fit as a stage of midiprep's pipeline: the notes of a file's
// timeline taken out of the parsed file and handed to fitVoices, and its
// outcome written back among the file's other events in a second walk, so
// that the later stages time and write the fitted song as they would any
// other. Neither the timeline nor the parsed note events are held while the
// fit works: a note costs its FitNote and the places of its two events.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "fit_timeline.hpp"
#include "prepare.hpp"
#include "smf_timeline.hpp"
#include "voice_fit.hpp"

namespace notepack::midiprep {

// The notes of a timeline, numbered in the order of their note-ons, with
// what the second walk needs to write them again.
struct TimelineNotes {
  std::vector<FitNote> notes;
  // Per note, where its note-on and its note-off stand in the file; a note
  // without a note-off has its note-on's place for both.
  EventOffsets onOffsets;
  EventOffsets offOffsets;
  InstantTicks ticks;                // of every instant of the walk
  std::vector<LeftOutAt> leftOutAt;  // the instants where the walk left notes out
  TimelineTotals totals;             // of the whole walk
};

// Pairs the note-ons and note-offs of the file's timeline as it pairs them
// (an off ends the earliest sounding note of its channel and key), and
// takes every note event out of `file`, parsed or held (the walk then takes
// only the events that `keep` keeps): the file becomes a parsed one of its
// other events alone, for fittedInstants to walk beside the notes.
// Positions are instant indices, units the instants' times rounded to
// driver units.
TimelineNotes takeNotes(MidiFile& file, const EventFilter& keep = {});

// The file's timeline walked with the fit applied, from `file` as
// takeNotes left it: the dropped and merged notes left out, and the
// note-off of each shortened note moved to the instant where it now ends,
// the note-offs of an instant in the order of their notes. A song that fits
// is walked as it was. The source refers to all three arguments.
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

// The whole stage: the file's notes, taken out of it, and how they are
// fitted.
struct FitStage {
  TimelineNotes notes;
  FitResult result;
};
FitStage fitSong(MidiFile& file, const FitOptions& options, const EventFilter& keep = {});

}  // namespace notepack::midiprep
