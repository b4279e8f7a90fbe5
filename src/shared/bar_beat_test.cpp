#include "bar_beat.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "midi_build.hpp"
#include "smf.hpp"

namespace notepack {
namespace {

// One song at 96 ticks a quarter: 4/4 for two bars, 3/4 for two, then 6/8
// (beats of eighths), then a 2/4 that falls in the middle of a 6/8 bar.
TEST(BarCounter, CountsBarsAndBeatsAcrossTimeSignatures) {
  BarCounter bars(96);
  const struct {
    std::uint64_t tick;
    std::vector<std::uint8_t> signature;  // given at the tick first, if any
    std::string place;
  } steps[] = {
      {0, {}, "bar 1, beat 1"},
      {48, {}, "bar 1, beat 1.5"},
      {32, {}, "bar 1, beat 1.33"},
      {383, {}, "bar 1, beat 4.99"},
      {384, {}, "bar 2, beat 1"},
      {768, {3, 2, 24, 8}, "bar 3, beat 1"},
      {768 + 288 + 96, {}, "bar 4, beat 2"},
      {1344, {6, 3, 24, 8}, "bar 5, beat 1"},
      {1344 + 48 * 7, {}, "bar 6, beat 2"},
      {1344 + 48 * 8, {2, 2, 24, 8}, "bar 6, beat 2"},  // counts on from bar 6's line
      {1344 + 288 + 192 + 96, {}, "bar 7, beat 2"},
      {2000, {0, 2}, "bar 7, beat 2.83"},  // a numerator of 0: ignored
      {2000, {4, 7}, "bar 7, beat 2.83"},  // 1/128 notes: ignored
      {2000, {4}, "bar 7, beat 2.83"},     // too short: ignored
  };
  for (const auto& s : steps) {
    if (!s.signature.empty()) bars.timeSignature(s.tick, s.signature);
    EXPECT_EQ(barBeatText(bars.at(s.tick)), s.place) << s.tick;
  }
  const BarBeat place = bars.at(2000);
  EXPECT_EQ(place.bar, 7u);
  EXPECT_EQ(place.beat, 2u);
  EXPECT_EQ(place.ticksIntoBeat, 80u);
  EXPECT_EQ(place.beatTicks, 96u);
}

// A walk feeds every event of a file to the counter: only a usable time
// signature counts and is given back; a tempo, a text holding a signature's
// bytes and a signature that players ignore leave the bars as they were.
TEST(BarCounter, CountsOnlyTheUsableTimeSignaturesAmongEvents) {
  using namespace notepack::testing;  // the builders
  const Bytes events =
      join({meta(0, kMetaTimeSignature, {3, 2, 24, 8}), meta(0, kMetaTempo, {6, 3, 24}),
            meta(0, kMetaText, {6, 3, 24, 8}), meta(0, kMetaTimeSignature, {0, 3, 24, 8}),
            meta(0, kMetaTimeSignature, {6}), noteOn(0, 60),
            meta(288, kMetaTimeSignature, {6, 3, 24, 8}), endOfTrack()});
  std::vector<std::string> warnings;
  const MidiFile file = parseMidiFile(join({header(0, 1, 96), track(events)}), warnings);
  BarCounter bars(96);
  std::vector<std::string> noted;
  for (const Event& e : file.tracks.at(0).events) {
    const std::optional<TimeSignature> signature = bars.noteEvent(file, e, e.tick);
    noted.push_back(signature ? std::to_string(signature->numerator) + "/" +
                                    std::to_string(signature->denominatorPower)
                              : "-");
    noted.push_back(barBeatText(bars.at(e.tick + 96)));
  }
  const std::vector<std::string> expected = {
      "3/2", "bar 1, beat 2", "-", "bar 1, beat 2", "-",   "bar 1, beat 2", "-", "bar 1, beat 2",
      "-",   "bar 1, beat 2", "-", "bar 1, beat 2", "6/3", "bar 2, beat 3"};
  EXPECT_EQ(noted, expected);
}

}  // namespace
}  // namespace notepack
