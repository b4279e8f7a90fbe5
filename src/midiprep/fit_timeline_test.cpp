/*
 * Checks the compact timeline piece by piece, then as a whole. Ticks and event offsets are pushed
 * and read back around the limits of their 32-bit storage. The clock test walks a complete file,
 * takes the notes out of a copy of it, and has an InstantClock rebuild the same instants from what
 * remains. Both walks are written as text by one function, so that one string comparison covers
 * ticks, times, other events and numbering.
 */
#include "fit_timeline.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fit_stage.hpp"
#include "fit_test_files.hpp"
#include "midi_build.hpp"
#include "smf.hpp"
#include "smf_timeline.hpp"

namespace notepack::midiprep {
namespace {

using namespace notepack::testing;  // the builders

TEST(InstantTicks, GivesBackEveryTickWhateverItsStep) {
  // It equals the marker InstantTicks puts in its 32-bit list, so a step of just this size cannot
  // be stored there as itself.
  const std::uint64_t longest = 0xFFFFFFFFu;  // the first step kept aside
  // The steps of the case around 32 bits are 3, longest - 1, longest and longest + 1: the first
  // two stay in the short list, the last two go aside. The 2^40 case goes on with a step of 1,
  // which shows that the reader returns to the short list after a long step.
  const struct {
    const char* name;
    std::vector<std::uint64_t> ticks;
  } cases[] = {
      {"none", {}},
      {"one at the start", {0}},
      {"several at one tick and short steps", {0, 0, 5, 96, 97}},
      {"steps around 32 bits", {3, 3 + longest - 1, 3 + 2 * longest - 1, 3 + 3 * longest}},
      {"a step beyond 32 bits between short ones",
       {10, 11, 11 + (std::uint64_t{1} << 40), 12 + (std::uint64_t{1} << 40)}},
      {"the largest tick", {0, ~std::uint64_t{0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstantTicks ticks;
    ticks.reserve(c.ticks.size());
    for (const std::uint64_t tick : c.ticks) ticks.push(tick);
    ASSERT_EQ(ticks.size(), c.ticks.size());
    InstantTicks::Reader reader(ticks);
    std::vector<std::uint64_t> read;
    // The reader has no end check of its own, so the loop is bounded by size().
    for (std::size_t k = 0; k < ticks.size(); ++k) read.push_back(reader.next());
    EXPECT_EQ(read, c.ticks);
  }
}

TEST(EventOffsets, HoldsEachOffsetInItsWidth) {
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "wide" : "narrow");
    // The narrow value is the largest that 32 bits hold; the wide one would lose its high bits
    // there.
    const std::uint64_t largest = wide ? std::uint64_t{1} << 40 : 0xFFFFFFFFu;
    EventOffsets offsets(wide);
    offsets.reserve(3);
    for (const std::uint64_t offset : {std::uint64_t{14}, largest, std::uint64_t{22}})
      offsets.push(offset);
    offsets.set(2, largest - 1);
    EXPECT_EQ(offsets[0], 14u);
    EXPECT_EQ(offsets[1], largest);
    EXPECT_EQ(offsets[2], largest - 1);
  }
}

// Every instant of a walk as text: its tick, exact time and where its other
// events stand in the file.
std::string instantText(const InstantView& instant) {
  // The time is written as its whole units and the fraction left over, all integers, so a
  // difference too small for rounded seconds still fails. Events are named by file offset because
  // the two walks read different MidiFile objects, whose event addresses differ.
  std::string out = std::to_string(instant.tick) + " at " + std::to_string(instant.time.units) +
                    "+" + std::to_string(instant.time.remainder) + "/" +
                    std::to_string(instant.time.divisor) + ":";
  for (const Event* e : instant.others) out += " @" + std::to_string(e->offset);
  return out + "\n";
}

TEST(InstantClock, TimesTheInstantsAsTheWalkOfTheWholeFile) {
  // In the first case two tempos stand at tick 48 and the later one, 600000, must win: the 7 ticks
  // to the next note-on then last 7 * 600000 / 96 = 43750 microseconds.
  const struct {
    const char* name;
    Bytes file;
  } cases[] = {
      {"tempo changes, two at one tick and one with notes",
       join({header(0, 1, 96),
             track(join({tempo(0, 400000), noteOn(0, 60), noteOff(48, 60), tempo(0, 250000),
                         tempo(0, 600000), noteOn(7, 62), meta(0, kMetaTrackName, text("lead")),
                         noteOff(100, 62), tempo(0, 1000000), noteOn(1, 64), noteOff(1, 64),
                         endOfTrack(30)}))})},
      {"the tempo on a track of its own, notes between its changes",
       join({header(1, 2, 480),
             track(join(
                 {tempo(0, 500000), tempo(1000, 333333), tempo(2000, 16777215), endOfTrack()})),
             track(join({noteOn(10, 60), noteOff(1500, 60), noteOn(10, 61), noteOff(3000, 61),
                         endOfTrack()}))})},
      {"tracks played one after another",
       join({header(2, 2, 96),
             track(join({noteOn(0, 60), tempo(10, 300000), noteOff(50, 60), endOfTrack(20)})),
             track(join({noteOn(5, 62), noteOff(96, 62), tempo(0, 700000), noteOn(3, 63),
                         noteOff(9, 63), endOfTrack()}))})},
      {"a delta-time of 2^28 - 1 ticks at the slowest tempo",
       join({header(0, 1, 1), track(join({tempo(0, 16777215), noteOn(0, 60),
                                          noteOff(0x0FFFFFFF, 60), endOfTrack()}))})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const MidiFile whole = readClean(c.file);
    std::string expected;
    walkTimeline(whole, [&](const InstantView& instant) {
      expected += instantText(instant);
      return true;
    });
    MidiFile others = whole;
    const TimelineNotes notes = takeNotes(others);
    std::string walked;
    // The clock keeps references to both arguments, so `others` and `notes` have to live as long
    // as it does.
    InstantClock clock(others, notes.ticks);
    for (InstantView instant; clock.next(instant);) {
      EXPECT_TRUE(instant.offs.empty() && instant.ons.empty());
      walked += std::to_string(clock.at()) + " " + instantText(instant);
    }
    // The walk's lines get their numbers from 0 here, so that the comparison also checks at() and
    // the count of instants.
    std::string numbered;
    std::size_t at = 0;
    for (std::size_t from = 0; from < expected.size(); ++at) {
      // Each instant's text ends in a line break, so the search finds one; the + 1 keeps it in the
      // copied line.
      const std::size_t end = expected.find('\n', from) + 1;
      numbered += std::to_string(at) + " " + expected.substr(from, end - from);
      from = end;
    }
    EXPECT_EQ(walked, numbered);
  }
}

}  // namespace
}  // namespace notepack::midiprep
