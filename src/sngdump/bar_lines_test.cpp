/*
 * Checks where bar lines fall in time, how they are numbered and which programs each channel
 * chooses, using small MIDI files built in memory. Expected times come from two places: seconds
 * worked out by hand for round tempos, and the timeline's own clock for tempos that do not divide
 * evenly. The first kind is compared within a tolerance, while lines from different ways of
 * reading, or set against the clock, must agree to the last bit. The other tests cover driver-unit
 * timing, the cap on lines and input that is refused.
 */
#include "bar_lines.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "midi_build.hpp"
#include "smf.hpp"
#include "smf_timeline.hpp"

namespace notepack::sngdump {
namespace {

using testing::Bytes;
using testing::endOfTrack;
using testing::header;
using testing::join;
using testing::meta;
using testing::noteOff;
using testing::noteOn;
using testing::smf0;
using testing::tempo;
using testing::track;

// `power` is the exponent of the lower number: 6 with 3 makes 6/8, as 2^3 is 8. At 96 ticks a
// quarter note that bar is 6 * 96 * 4 / 8 = 288 ticks, as long as one of 3/4.
Bytes signature(std::uint32_t delta, std::uint8_t numerator, std::uint8_t power) {
  return meta(delta, kMetaTimeSignature, {numerator, power, 24, 8});
}

// In the conductor case a bar of 288 ticks lasts 1.5 seconds, then 0.75 once the tempo value
// halves at tick 288; the 6/8 from tick 576 keeps both length and spacing. A line exactly on the
// last tick still counts: the 2/4 case ends at 96 + 480 = 576, three bars of 192 ticks, so a
// fourth line is due at 3.0 seconds.
TEST(BarLines, FollowTheTempoMapAndTheTimeSignatures) {
  const struct {
    const char* name;
    Bytes file;
    std::vector<BarLine> bars;
  } cases[] = {
      {"no signature: 4/4 at 120 beats a minute",
       smf0(96, {noteOn(0, 60), noteOff(800, 60), endOfTrack()}),
       {{0, 1}, {2, 2}, {4, 3}}},
      {"a conductor track of 3/4, then a faster tempo and 6/8",
       join({header(1, 2, 96),
             track(join({signature(0, 3, 2), tempo(0, 500000), tempo(288, 250000),
                         signature(288, 6, 3), endOfTrack(600)})),
             track(join({noteOn(0, 60), noteOff(1200, 60), endOfTrack()}))}),
       {{0, 1}, {1.5, 2}, {2.25, 3}, {3.0, 4}, {3.75, 5}}},
      {"a signature inside a bar gives that bar its length",
       smf0(96, {signature(96, 2, 2), noteOn(0, 60), noteOff(480, 60), endOfTrack()}),
       {{0, 1}, {1.0, 2}, {2.0, 3}, {3.0, 4}}},
      {"a signature on a bar line",
       smf0(96, {signature(384, 3, 2), noteOn(0, 60), noteOff(288, 60), endOfTrack()}),
       {{0, 1}, {2, 2}, {3.5, 3}}},
      {"a signature that cannot be counted is passed over",
       smf0(96, {signature(0, 0, 2), signature(0, 3, 9), noteOn(0, 60), noteOff(800, 60),
                 endOfTrack()}),
       {{0, 1}, {2, 2}, {4, 3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BarLines bars = readBarLines(c.file);
    EXPECT_FALSE(bars.driverTicks);
    // A wrong count has to leave the test here, since the loop below indexes both lists by the
    // expected size.
    ASSERT_EQ(bars.lines.size(), c.bars.size());
    for (std::size_t i = 0; i < c.bars.size(); ++i) {
      EXPECT_NEAR(bars.lines[i].seconds, c.bars[i].seconds, 1e-9) << "bar " << i + 1;
      EXPECT_EQ(bars.lines[i].number, c.bars[i].number);
    }
    // Read again from the bytes above; parsed whole and held as bytes, the
    // very same lines.
    std::vector<std::string> warnings;
    InStream in(c.file);
    for (const BarLines& other :
         {barLinesOf(parseMidiFile(c.file, warnings)), barLinesOf(holdMidiFile(in, warnings))}) {
      ASSERT_EQ(other.lines.size(), bars.lines.size());
      for (std::size_t i = 0; i < bars.lines.size(); ++i) {
        // Exact equality is meant here, unlike the tolerance above: however the file was read, the
        // same clock has to give the same double.
        EXPECT_EQ(other.lines[i].seconds, bars.lines[i].seconds) << "bar " << i + 1;
        EXPECT_EQ(other.lines[i].number, bars.lines[i].number);
      }
    }
  }
}

// A track with a controller change at each of `ticks`, so that the timeline
// has an instant there, ending at `end`.
Bytes instantsAt(const std::vector<std::uint32_t>& ticks, std::uint32_t end) {
  Bytes events;
  std::uint32_t last = 0;
  for (std::uint32_t tick : ticks) {
    // Deltas are differences of unsigned ticks, so `ticks` must ascend and `end` must not precede
    // the last of them, or the subtraction wraps. {0, 384} ending at 384 gives the deltas 0 and
    // 384, then 0 for the end of the track.
    events = join({events, testing::event(tick - last, {0xB0, 7, 100})});
    last = tick;
  }
  return track(join({events, endOfTrack(end - last)}));
}

// In the third case both signatures stand at tick 300. The 1/4 cuts the waiting bar to 96 ticks,
// which completes the bars at 0, 96 and 192; the 3/4 then applies from 288 and leads to 576 and
// 864. If those bars were not placed between the two signatures, the 3/4 would replace the shorter
// length and the lines at 96 and 192 would be lost.
TEST(BarLines, LieExactlyWhereTheTimelineTimesTheirTicks) {
  // Tempos that no power of two divides, changing inside bars, so that a
  // clock of its own in floating point drifts from the timeline's.
  const struct {
    const char* name;
    Bytes conductor;
    std::vector<std::uint32_t> ticks;  // of the bar lines, numbered from 1
  } cases[] = {
      {"several tempos inside one bar",
       track(join({tempo(0, 500001), tempo(50, 333333), tempo(70, 437500), tempo(300, 612345),
                   tempo(500, 299999), endOfTrack()})),
       {0, 384, 768, 1152}},
      {"a signature that shortens the bars before it, past a tempo change",
       track(join({tempo(0, 480001), tempo(100, 250003), signature(200, 1, 2), endOfTrack(200)})),
       {0, 96, 192, 288, 384, 480}},
      {"two signatures at one instant, the first shortening the bars before it",
       track(join({tempo(0, 480001), tempo(100, 250003), signature(200, 1, 2), signature(0, 3, 2),
                   endOfTrack(600)})),
       {0, 96, 192, 288, 576, 864}},
      {"tempo changes on bar lines and a bar of 7/8",
       track(join({tempo(0, 123457), signature(384, 7, 3), tempo(0, 987653), tempo(336, 555557),
                   endOfTrack(400)})),
       {0, 384, 720, 1056}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The second track gives the walk an instant on each expected bar line without touching tempo
    // or signature. It can also lengthen the file: in the first case the conductor ends at tick
    // 920, but the last line is at 1152.
    const Bytes bytes = join({header(1, 2, 96), c.conductor, instantsAt(c.ticks, c.ticks.back())});
    std::vector<std::string> warnings;
    const MidiFile file = parseMidiFile(bytes, warnings);
    std::vector<double> expected;
    walkTimeline(file, [&](const InstantView& instant) {
      // Tempo changes and signatures make instants too, such as tick 50 in the first case; those
      // off the bar lines are left out.
      if (std::find(c.ticks.begin(), c.ticks.end(), instant.tick) != c.ticks.end()) {
        expected.push_back(instant.time.seconds());
      }
      return true;
    });
    ASSERT_EQ(expected.size(), c.ticks.size());
    const BarLines bars = barLinesOf(file);
    ASSERT_EQ(bars.lines.size(), c.ticks.size());
    for (std::size_t i = 0; i < c.ticks.size(); ++i) {
      EXPECT_EQ(bars.lines[i].seconds, expected[i]) << "bar at tick " << c.ticks[i];
      EXPECT_EQ(bars.lines[i].number, i + 1);
    }
  }
}

TEST(BarLines, NoneInAFileTimedInDriverUnits) {
  const BarLines bars = readBarLines(join({smf0(
      1, {tempo(0, 3000), signature(0, 4, 2), noteOn(0, 60), noteOff(100, 60), endOfTrack()})}));
  EXPECT_TRUE(bars.driverTicks);
  EXPECT_TRUE(bars.lines.empty());
}

TEST(BarLines, StayBoundedWhateverTheLength) {
  // 1/64 bars of 60 ticks up to the latest tick a delta-time reaches.
  const BarLines bars = readBarLines(smf0(960, {signature(0, 1, 6), endOfTrack(0x0FFFFFFF)}));
  // The file could hold about 4.47 million such bars (268435455 / 60), so the cap is what ends the
  // list. Numbering has no gaps, so the last number equals the count.
  EXPECT_EQ(bars.lines.size(), kMaxBarLines);
  EXPECT_EQ(bars.lines.back().number, kMaxBarLines);
}

TEST(BarLines, RefuseAFileThatIsNotMidi) {
  const Bytes notMidi = {'R', 'I', 'F', 'F', 0, 0, 0, 0};
  EXPECT_THROW(readBarLines(notMidi), MidiError);
}

TEST(BarLines, TellTheProgramsOfEachChannelInTheOrderFirstPlayed) {
  // Channel 0 changes from an organ to a piano and back; channel 1 only
  // plays; channel 2 only changes its program; channel 5 does nothing.
  const Bytes file =
      smf0(96, {testing::event(0, {0xC0, 19}), noteOn(0, 60), testing::event(0, {0xC2, 40}),
                noteOff(96, 60), testing::event(0, {0xC0, 0}), noteOn(0, 62, 100, 1),
                noteOff(96, 62, 64, 1), testing::event(0, {0xC0, 19}),
                testing::event(0, {0xB5, 7, 90}), endOfTrack()});
  const BarLines bars = readBarLines(file);
  EXPECT_EQ(bars.programs[0], (std::vector<unsigned>{19, 0}));
  EXPECT_EQ(bars.programs[1], std::vector<unsigned>{});
  EXPECT_EQ(bars.programs[2], std::vector<unsigned>{40});
  // Bits 0, 1 and 2: a note or a program change is enough to set one. The controller change on
  // channel 5 sets none, and channel 1 has its bit although its program list is empty.
  EXPECT_EQ(bars.channelsUsed, 0b111);
}

}  // namespace
}  // namespace notepack::sngdump
