#include "fit_stage.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fit_test_files.hpp"
#include "midi_build.hpp"
#include "prepare.hpp"
#include "three_track_fit.hpp"

namespace notepack::midiprep {
namespace {

using namespace notepack::testing;  // the builders

Bytes fittedFile(const MidiFile& file, const FitStage& stage) {
  return prepare(file, fittedInstants(file, stage.notes, stage.result), {true}).file;
}

TEST(FitStage, WritesTheFittedSong) {
  const MidiFile file = readClean(kThreeTracks);
  const FitStage stage = fitSong(file, voices(2));
  EXPECT_EQ(stage.result.peakBefore, 3);
  EXPECT_EQ(stage.result.peakAfter, 2);
  const Prepared prepared = prepare(file, fittedInstants(file, stage.notes, stage.result), {true});
  EXPECT_EQ(prepared.peak, 2);
  EXPECT_EQ(prepared.file, kThreeTracksFitted);
  EXPECT_EQ(removedSong(removedSound(stage.notes, stage.result)), kThreeTracksRemoved);
}

TEST(FitStage, LeavesASongThatFitsAlone) {
  const MidiFile file = readClean(kThreeTracks);
  const FitStage stage = fitSong(file, voices(3));
  EXPECT_FALSE(stage.result.changed);
  EXPECT_EQ(fittedFile(file, stage), prepare(file, {true}).file);
}

}  // namespace
}  // namespace notepack::midiprep
