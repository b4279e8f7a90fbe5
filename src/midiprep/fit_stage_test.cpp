#include "fit_stage.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "byte_input.hpp"
#include "fit_test_files.hpp"
#include "midi_build.hpp"
#include "prepare.hpp"
#include "smf.hpp"
#include "smf_timeline.hpp"
#include "three_track_fit.hpp"

namespace notepack::midiprep {
namespace {

using namespace notepack::testing;  // the builders

TEST(FitStage, WritesTheFittedSong) {
  MidiFile file = readClean(kThreeTracks);
  const FitStage stage = fitSong(file, voices(2));
  EXPECT_EQ(stage.result.peakBefore, 3);
  EXPECT_EQ(stage.result.peakAfter, 2);
  const Prepared prepared = prepare(file, fittedInstants(file, stage.notes, stage.result), {true});
  EXPECT_EQ(prepared.peak, 2);
  EXPECT_EQ(prepared.file, kThreeTracksFitted);
  EXPECT_EQ(removedSong(removedSound(stage.notes, stage.result)), kThreeTracksRemoved);
}

TEST(FitStage, LeavesASongThatFitsAlone) {
  const MidiFile whole = readClean(kThreeTracks);
  MidiFile file = whole;
  const FitStage stage = fitSong(file, voices(3));
  EXPECT_FALSE(stage.result.changed);
  EXPECT_EQ(prepare(file, fittedInstants(file, stage.notes, stage.result), {true}).file,
            prepare(whole, {true}).file);
}

// An instant of a walk as text: its tick and exact time, then each event
// by its place in the file and what writing it reads of it.
std::string instantText(const InstantView& instant) {
  std::string out = std::to_string(instant.tick) + " at " + std::to_string(instant.time.units) +
                    "+" + std::to_string(instant.time.remainder) + ":";
  const auto add = [&](const char* what, std::span<const Event* const> events) {
    out += std::string(" ") + what;
    for (const Event* e : events) {
      // A note-off is written with its own velocity only as a note-off.
      const int velocity = e->isNoteOff() && e->type() != kNoteOff ? 64 : e->data[1];
      // Appended piece by piece: g++ 12 at -O3 takes " " + a temporary
      // string for an overlapping copy and warns.
      out += ' ';
      out += std::to_string(e->track) + "@" + std::to_string(e->offset) + "/" +
             std::to_string(e->channel()) + "/" + std::to_string(e->data[0]) + "/" +
             std::to_string(velocity);
    }
  };
  add("offs", instant.offs);
  add("ons", instant.ons);
  add("others", instant.others);
  return out + "\n";
}

std::string totalsText(const TimelineTotals& totals) {
  std::string out = "end " + std::to_string(totals.end.units) + "+" +
                    std::to_string(totals.end.remainder) + " tick " +
                    std::to_string(totals.endTick) + "; left out " +
                    std::to_string(totals.leftOut.zeroLength) + " of no length, " +
                    std::to_string(totals.leftOut.strayOffs) + " stray:";
  for (const LeftOutNote& note : totals.leftOut.first) {
    out += ' ';
    out += std::to_string(note.track) + "@" + std::to_string(note.offset);
  }
  return out + "\n";
}

// The walk of `source`, stopped after `stop` instants, as text.
std::string walkText(const InstantSource& source, std::size_t stop = SIZE_MAX) {
  std::string out;
  std::size_t walked = 0;
  const TimelineTotals totals = source([&](const InstantView& instant) {
    out += instantText(instant);
    return ++walked < stop;
  });
  return out + totalsText(totals);
}

InstantSource wholeWalk(const MidiFile& file) {
  return [&file](const std::function<bool(const InstantView&)>& visit) {
    return walkTimeline(file, visit);
  };
}

// A track's events: notes left out as having no length and as stray
// note-offs, more than the walk keeps by place, at several instants.
Bytes manyLeftOut() {
  Bytes events;
  for (std::uint8_t k = 0; k < 7; ++k) {
    events = join({events, noteOff(10, static_cast<std::uint8_t>(40 + k)), noteOn(0, 70),
                   noteOff(0, 70), noteOn(5, 60), noteOff(5, 60)});
  }
  return join({events, endOfTrack()});
}

TEST(FitStage, WalksASongThatFitsAsTheWholeFile) {
  const struct {
    const char* name;
    Bytes file;
  } cases[] = {
      {"note-offs of several tracks at one tick, and on other tracks than their notes",
       join({header(1, 3, 96),
             track(join({tempo(0, 400000), noteOn(0, 60, 90), noteOn(0, 64), noteOff(48, 64, 10),
                         noteOn(0, 60, 80), endOfTrack()})),
             track(join(
                 {noteOn(0, 67, 70, 1), noteOff(48, 60, 20), noteOff(0, 67, 0, 1), endOfTrack()})),
             track(join({noteOff(48, 67, 30, 1), noteOn(0, 62, 1, 2),
                         event(48, {kNoteOn | 2, 62, 0}), noteOff(0, 60, 99), endOfTrack()}))})},
      {"tracks one after another, a note sounding to the end",
       join({header(2, 2, 96), track(join({noteOn(0, 60), noteOff(50, 60), endOfTrack(20)})),
             track(join({noteOn(0, 62), noteOn(10, 63), noteOff(96, 62), endOfTrack()}))})},
      {"notes left out", join({header(0, 1, 96), track(manyLeftOut())})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const MidiFile whole = readClean(c.file);
    // The fit takes the notes out of a parsed file and of a held one alike.
    for (const bool held : {false, true}) {
      SCOPED_TRACE(held ? "held" : "parsed");
      MidiFile file = whole;
      if (held) {
        InStream in(c.file);
        std::vector<std::string> warnings;
        file = holdMidiFile(in, warnings);
      }
      const FitStage stage = fitSong(file, voices(7));
      ASSERT_FALSE(stage.result.changed);
      EXPECT_FALSE(file.held);
      EXPECT_EQ(walkText(fittedInstants(file, stage.notes, stage.result)),
                walkText(wholeWalk(whole)));
    }
  }
}

TEST(FitStage, StoppedEarlyCountsTheNotesLeftOutSoFar) {
  // The song needs fitting, so that its note events are made anew; its
  // walk stopped after each instant in turn reports the notes left out up
  // to there, as the walk of the whole file does.
  const Bytes bytes = join(
      {header(1, 2, 96),
       track(join({noteOn(0, 50), noteOn(0, 52), noteOff(300, 50), noteOff(0, 52), endOfTrack()})),
       track(manyLeftOut())});
  const MidiFile whole = readClean(bytes);
  MidiFile file = whole;
  const FitStage stage = fitSong(file, voices(1));
  ASSERT_TRUE(stage.result.changed);
  const InstantSource fitted = fittedInstants(file, stage.notes, stage.result);
  const std::size_t instants = stage.notes.ticks.size();
  // Past the last instant the walk is not stopped, and both know the end.
  for (std::size_t stop = 1; stop <= instants + 1; ++stop) {
    SCOPED_TRACE("stopped after " + std::to_string(stop) + " instants");
    const std::string walked = walkText(fitted, stop);
    const std::string expected = walkText(wholeWalk(whole), stop);
    const auto totals = [](const std::string& text) {
      return text.substr(text.rfind('\n', text.size() - 2) + 1);
    };
    EXPECT_EQ(totals(walked), totals(expected));
  }
}

}  // namespace
}  // namespace notepack::midiprep
