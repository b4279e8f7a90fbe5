#include "places.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "midi_build.hpp"
#include "smf.hpp"

namespace notepack {
namespace {

using namespace notepack::testing;  // the builders

TEST(Places, NameAnEventByTrackOffsetAndTick) {
  EXPECT_EQ(placeText(EventPlace{0, 38, 192}), "track 1, offset 38, tick 192");
  EXPECT_EQ(placeText(EventPlace{15, 0, 0}), "track 16, offset 0, tick 0");
}

TEST(Places, FindTheChosenInstantsOfAWalkByTimeAndBar) {
  // 3/4 from the start, 96 ticks a quarter at 120 beats a minute: instants at
  // ticks 0, 96 and 288 (the second bar), the end of track at 384.
  std::vector<std::string> warnings;
  const MidiFile file = parseMidiFile(
      smf0(96, {meta(0, kMetaTimeSignature, {3, 2, 24, 8}), noteOn(0, 60), noteOff(96, 60),
                noteOn(0, 62), noteOff(192, 62), noteOn(0, 64), endOfTrack(96)}),
      warnings);
  ASSERT_TRUE(warnings.empty());
  const SongPlaces places(file, {2, 0, 2, 40});
  const struct {
    std::uint32_t instant;
    std::uint64_t tick;
    std::string text;
  } cases[] = {
      {0, 0, "0.000 s (bar 1, beat 1)"},
      {2, 288, "1.500 s (bar 2, beat 1)"},
      // Past the last instant: the song's end.
      {40, 384, "2.000 s (bar 2, beat 2)"},
  };
  for (const auto& c : cases) {
    const SongPlace place = places(c.instant);
    EXPECT_EQ(place.tick, c.tick) << c.instant;
    EXPECT_EQ(placeText(place), c.text) << c.instant;
  }
}

}  // namespace
}  // namespace notepack
