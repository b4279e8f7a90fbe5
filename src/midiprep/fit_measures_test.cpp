#include "fit_measures.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace notepack::midiprep {
namespace {

// A note one instant per driver unit (3 ms).
FitNote note(std::uint64_t start, std::uint64_t end, int channel, int key) {
  return {static_cast<std::uint32_t>(start),  static_cast<std::uint32_t>(end), start, end,
          static_cast<std::uint8_t>(channel), static_cast<std::uint8_t>(key),  0};
}

NoteOutcome kept(const FitNote& n) {
  return {Fate::kKept, Reason::kNone, n.endAt, n.endUnit, 0};
}
NoteOutcome cutAt(std::uint64_t unit) {
  return {Fate::kShortened, Reason::kGaveWay, static_cast<std::uint32_t>(unit), unit, 0};
}
NoteOutcome dropped() {
  return {Fate::kDropped, Reason::kNewNote, 0, 0, 0};
}
NoteOutcome mergedInto(std::uint32_t n) {
  return {Fate::kMerged, Reason::kUnison, 0, 0, n};
}

TEST(FitMeasures, CountNotesHeardForTwentyMillisecondsOrWhole) {
  const std::vector<FitNote> notes = {
      note(0, 5, 9, 36),     // a drum kept whole though shorter than 20 ms
      note(0, 50, 9, 38),    // a drum cut after 21 ms
      note(0, 50, 9, 42),    // a drum cut after 18 ms
      note(10, 10, 9, 44),   // a drum of no units, not counted
      note(0, 100, 0, 60),   // pitched, kept
      note(0, 100, 1, 60),   // merged into the one before: heard through it
      note(20, 100, 2, 62),  // dropped
      note(20, 100, 3, 62),  // merged into a dropped note
      note(40, 100, 4, 64),  // cut after 27 ms: heard, and a click
      note(40, 100, 5, 65),  // cut after 30 ms: no click
  };
  FitResult fit;
  fit.changed = true;
  fit.outcomes = {kept(notes[0]), cutAt(7),  cutAt(6),      dropped(), kept(notes[4]),
                  mergedInto(4),  dropped(), mergedInto(6), cutAt(49), cutAt(50)};
  const FitMeasures measures = measureFit(notes, fit, FitOptions{});
  EXPECT_EQ(measures.drumHits, 3u);
  EXPECT_EQ(measures.drumHitsKept, 2u);
  EXPECT_EQ(measures.onsets, 6u);
  EXPECT_EQ(measures.onsetsKept, 4u);
  EXPECT_EQ(measures.clicks, 3u);  // the two drums and 64
}

TEST(FitMeasures, CountChordsThatLostTheirTop) {
  // Unit 0: a chord on channel 0 that loses its top, and three notes over
  // two channels, which are no chord. Unit 50: a chord that loses an inner
  // note only. Unit 100: a chord whose top is merged into a kept unison.
  const std::vector<FitNote> notes = {
      note(0, 40, 0, 60),   note(0, 40, 0, 64),    note(0, 40, 0, 67),    note(0, 40, 1, 50),
      note(0, 40, 1, 53),   note(0, 40, 2, 57),    note(50, 90, 0, 60),   note(50, 90, 0, 64),
      note(50, 90, 0, 67),  note(100, 140, 0, 60), note(100, 140, 0, 64), note(100, 140, 0, 67),
      note(100, 150, 3, 67)};
  FitResult fit;
  fit.changed = true;
  for (const FitNote& n : notes) fit.outcomes.push_back(kept(n));
  fit.outcomes[2] = dropped();
  fit.outcomes[7] = dropped();
  fit.outcomes[11] = mergedInto(12);
  const FitMeasures measures = measureFit(notes, fit, FitOptions{});
  EXPECT_EQ(measures.chords, 3u);
  EXPECT_EQ(measures.chordsLosingTop, 1u);
}

TEST(FitMeasures, TimeTheSongsHighestNoteStaysTheHighest) {
  // 72 sounds from 0 to 100 over 60; the fit cuts 72 at 40, and drops 76
  // (from 150 to 200). A drum on top of it all does not count, nor the
  // silence from 100 to 150.
  const std::vector<FitNote> notes = {note(0, 100, 0, 72), note(0, 100, 1, 60),
                                      note(150, 200, 0, 76), note(150, 250, 1, 55),
                                      note(0, 300, 9, 90)};
  FitResult fit;
  fit.changed = true;
  fit.outcomes = {cutAt(40), kept(notes[1]), dropped(), kept(notes[3]), kept(notes[4])};
  const FitMeasures measures = measureFit(notes, fit, FitOptions{});
  EXPECT_EQ(measures.pitchedUnits, 200u);  // 0 to 100 and 150 to 250
  EXPECT_EQ(measures.topKeptUnits, 90u);   // 0 to 40 and 200 to 250
}

TEST(FitMeasures, TheHighestNoteStepsDownAsTheHigherOnesEnd) {
  // Between two onsets the highest key passes from 72 (ends at 50) to 67
  // (to 100) to 60 (to 150); the fit cut 67 at 20, so that from 50 to 100
  // the highest is not heard. From 120 a note of 67 on another channel is
  // the highest again, and heard.
  const std::vector<FitNote> notes = {note(0, 50, 0, 72), note(0, 100, 0, 67), note(0, 150, 0, 60),
                                      note(120, 150, 1, 67)};
  FitResult fit;
  fit.changed = true;
  fit.outcomes = {kept(notes[0]), cutAt(20), kept(notes[2]), kept(notes[3])};
  const FitMeasures measures = measureFit(notes, fit, FitOptions{});
  EXPECT_EQ(measures.pitchedUnits, 150u);
  EXPECT_EQ(measures.topKeptUnits, 50u + 20u + 30u);  // 72 to 50, 60 to 120, the new 67 to 150
}

}  // namespace
}  // namespace notepack::midiprep
