#include "fit_report.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "diagnostic.hpp"
#include "fit_test_files.hpp"
#include "midi_build.hpp"
#include "midiprep.hpp"
#include "three_track_fit.hpp"

namespace notepack::midiprep {
namespace {

using namespace notepack::testing;  // the builders

SongPlaces placesOf(const MidiFile& file, const FitStage& stage) {
  return SongPlaces(file, reportedInstants(stage.notes.notes, stage.result));
}

// The fit of a copy of the file, which the fit takes the notes out of: the
// file itself stays whole, for the places of the report.
FitStage fitCopy(const MidiFile& file, const FitOptions& options) {
  MidiFile copy = file;
  return fitSong(copy, options);
}

TEST(FitReport, SummarisesAndListsEveryChange) {
  const MidiFile file = readClean(kThreeTracks);
  const FitOptions options = voices(2);
  const FitStage stage = fitCopy(file, options);
  const SongPlaces places = placesOf(file, stage);
  EXPECT_EQ(
      cli::diagnosticLines(kToolName, fitSummary(stage.notes.notes, stage.result, options, places)),
      kThreeTracksFitSummary);
  EXPECT_EQ(fitChangesTable(stage.notes.notes, stage.result, places, options.drumChannels),
            kThreeTracksChanges);
}

TEST(FitReport, SaysSoWhenTheSongFits) {
  const MidiFile file = readClean(kThreeTracks);
  const FitStage stage = fitCopy(file, voices(3));
  const SongPlaces places = placesOf(file, stage);
  EXPECT_EQ(fitSummary(stage.notes.notes, stage.result, voices(3), places),
            "fit into 3 voices: peak 3, already fits; nothing changed\n");
  EXPECT_EQ(fitChangesTable(stage.notes.notes, stage.result, places, 1u << 9),
            "time\tbar:beat\ttrack\tchannel\tnote\taction\tms cut\treason\n");
}

TEST(FitReport, SaysWhenAChannelLostMostOfItsNotesToUnisons) {
  // A bass on channel 1 doubles the lowest note of channel 0's longer
  // chords: every bass note is merged away, unless --priority ranks it first.
  const MidiFile file = readClean(join(
      {header(1, 2, 96),
       track(join({tempo(0, 288000), noteOn(0, 48), noteOn(0, 60), noteOn(0, 67), noteOff(100, 48),
                   noteOff(0, 60), noteOff(0, 67), noteOn(0, 43), noteOn(0, 59), noteOn(0, 67),
                   noteOff(100, 43), noteOff(0, 59), noteOff(0, 67), endOfTrack()})),
       track(join({noteOn(0, 48, 100, 1), noteOff(50, 48, 64, 1), noteOn(50, 43, 100, 1),
                   noteOff(50, 43, 64, 1), endOfTrack()}))}));
  const std::string line =
      "channel 1 lost 2 of 2 notes to unisons with channel 0; --priority 1 keeps "
      "them\n";
  FitOptions options = voices(2);
  FitStage stage = fitCopy(file, options);
  EXPECT_NE(fitSummary(stage.notes.notes, stage.result, options, placesOf(file, stage)).find(line),
            std::string::npos);
  options.priority = {1};
  stage = fitCopy(file, options);
  EXPECT_EQ(stage.result.merged, 2u);
  EXPECT_EQ(stage.result.outcomes[0].fate, Fate::kMerged);  // now channel 0's 48
  EXPECT_EQ(fitSummary(stage.notes.notes, stage.result, options, placesOf(file, stage))
                .find("notes to unisons"),
            std::string::npos);
  // The rule by time keeps the longest whatever the priority, and says
  // which rule would keep them.
  options.rule = GiveWayRule::kTime;
  stage = fitCopy(file, options);
  EXPECT_NE(fitSummary(stage.notes.notes, stage.result, options, placesOf(file, stage))
                .find("channel 1 lost 2 of 2 notes to unisons with channel 0; "
                      "--give-way loss --priority 1 keeps them\n"),
            std::string::npos);
}

TEST(FitReport, NamesEachLossyInstantOnceWithItsWorstNote) {
  // Two notes lose sound at instant 4, one at 2: the instant's figure is
  // their sum, named by the larger; the instant that lost more comes first.
  const std::vector<FitNote> notes = {{0, 4, 0, 40, 1, 60, 0},
                                      {0, 9, 0, 90, 2, 62, 0},
                                      {4, 9, 40, 90, 3, 64, 0},
                                      {2, 5, 20, 50, 4, 66, 0}};
  FitResult fit;
  fit.outcomes = {{Fate::kShortened, Reason::kGaveWay, 4, 40, 0},
                  {Fate::kShortened, Reason::kGaveWay, 4, 40, 0},
                  {Fate::kKept, Reason::kNone, 9, 90, 0},
                  {Fate::kDropped, Reason::kNewNote, 5, 50, 0}};
  const FitDigest fitDigest = digest(notes, fit);
  ASSERT_EQ(fitDigest.worst.size(), 2u);
  EXPECT_EQ(fitDigest.worst[0].instant, 4u);
  EXPECT_EQ(fitDigest.worst[0].units, 50u);  // 0 from the first note, 50 from the second
  EXPECT_EQ(fitDigest.worst[0].note, 1u);
  EXPECT_EQ(fitDigest.worst[0].notes, 2u);
  EXPECT_EQ(fitDigest.worst[1].instant, 2u);
  EXPECT_EQ(fitDigest.worst[1].units, 30u);
  const FitDigest first = digest(notes, fit, 1);
  ASSERT_EQ(first.worst.size(), 1u);
  EXPECT_EQ(first.worst[0].instant, 4u);

  // Equal losses: the earlier instant first, whatever the order of notes.
  const std::vector<FitNote> equal = {
      {6, 9, 60, 90, 0, 60, 0}, {3, 6, 30, 60, 0, 62, 0}, {8, 9, 80, 90, 0, 64, 0}};
  FitResult dropped;
  dropped.outcomes = {{Fate::kDropped, Reason::kNewNote, 9, 90, 0},
                      {Fate::kDropped, Reason::kNewNote, 6, 60, 0},
                      {Fate::kDropped, Reason::kNewNote, 9, 90, 0}};
  std::vector<std::uint32_t> instants;
  for (const Loss& loss : digest(equal, dropped, 2).worst) instants.push_back(loss.instant);
  EXPECT_EQ(instants, (std::vector<std::uint32_t>{3, 6}));
  instants.clear();
  for (const Loss& loss : digest(equal, dropped).worst) instants.push_back(loss.instant);
  EXPECT_EQ(instants, (std::vector<std::uint32_t>{3, 6, 8}));
}

}  // namespace
}  // namespace notepack::midiprep
