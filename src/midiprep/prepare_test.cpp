#include "prepare.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "delay.hpp"
#include "midi_build.hpp"

namespace notepack::midiprep {
namespace {

using namespace notepack::testing;  // the builders

Prepared prepareBytes(const Bytes& bytes, bool retime = true) {
  std::vector<std::string> warnings;
  const MidiFile file = parseMidiFile(bytes, warnings);
  EXPECT_TRUE(warnings.empty());
  return prepare(file, {retime});
}

// A format 1 file: a tempo track, and a track with a program change, a note
// ended by a velocity-0 note-on in running status, a controller and a note
// that starts where the first one ends.
const Bytes kSequencerFile =
    join({header(1, 2, 480), track(join({tempo(0, 600000), endOfTrack()})),
          track(join({event(0, {0xC0, 5}), event(0, {0x90, 60, 90}), event(240, {60, 0}),
                      event(0, {0xB0, 7, 100}), event(0, {0x90, 64, 80}), noteOff(240, 64),
                      endOfTrack()}))});

TEST(Prepare, RetimesIntoDriverUnits) {
  const Prepared p = prepareBytes(kSequencerFile);
  // 240 ticks at 480 a quarter and 0.6 s are 0.3 s: 100 units.
  const Bytes expected =
      join({header(0, 1, 1),
            track(join({event(0, {0xFF, 0x51, 0x03, 0x00, 0x0B, 0xB8}), event(0, {0x90, 60, 90}),
                        event(100, {0x80, 60, 64}), event(0, {0x90, 64, 80}),
                        event(100, {0x80, 64, 64}), endOfTrack()}))});
  EXPECT_EQ(writeFormat0(p), expected);
  EXPECT_EQ(p.dropped,
            (std::map<std::string, std::size_t>{
                {"controller", 1}, {"program change", 1}, {"tempo (folded into the timing)", 1}}));
  EXPECT_EQ(p.peak, 1);
  EXPECT_EQ(p.notes, 4u);
}

TEST(Prepare, KeepsTicksAndTemposWhenAsked) {
  const Prepared p = prepareBytes(kSequencerFile, false);
  // The tempo follows the notes of its instant, so that it times only what
  // comes after it, as the converter applies it.
  const Bytes expected =
      join({header(0, 1, 480),
            track(join({event(0, {0x90, 60, 90}), tempo(0, 600000), event(240, {0x80, 60, 64}),
                        event(0, {0x90, 64, 80}), event(240, {0x80, 64, 64}), endOfTrack()}))});
  EXPECT_EQ(writeFormat0(p), expected);
}

TEST(Prepare, OrdersEachInstantWithoutLeavingANoteHanging) {
  // At tick 96 a retriggered note, in the order on-then-off; at tick 192 a
  // note of no length and a note-off of a note that is not sounding.
  const Prepared p =
      prepareBytes(smf0(96, {noteOn(0, 60), noteOn(96, 60), noteOff(0, 60), noteOn(96, 62),
                             noteOff(0, 62), noteOff(0, 70), noteOff(96, 60), endOfTrack()}));
  const Bytes expected =
      join({header(0, 1, 1),
            track(join({event(0, {0xFF, 0x51, 0x03, 0x00, 0x0B, 0xB8}), event(0, {0x90, 60, 100}),
                        event(167, {0x80, 60, 64}), event(0, {0x90, 60, 100}),
                        event(333, {0x80, 60, 64}), endOfTrack()}))});
  EXPECT_EQ(writeFormat0(p), expected);
  EXPECT_EQ(p.warnings, (std::vector<std::string>{
                            "track 1, offset 38, tick 192: D4 on channel 0 starts and ends at one "
                            "instant; left out",
                            "track 1, offset 42, tick 192: a note-off of A#4 on channel 0, which "
                            "is not sounding; left out"}));
}

TEST(Prepare, PlaysFormat2TracksOneAfterAnother) {
  const Bytes file =
      join({header(2, 2, 96), track(join({noteOn(0, 60), noteOff(96, 60), endOfTrack()})),
            track(join({noteOn(0, 64), noteOff(96, 64), endOfTrack()}))});
  const Prepared p = prepareBytes(file, false);
  ASSERT_EQ(p.events.size(), 4u);
  EXPECT_EQ(p.events[2].time, 96u);
  EXPECT_EQ(p.events[2].bytes, (Bytes{0x90, 64, 100}));
  EXPECT_EQ(p.endTime, 192u);
}

TEST(Prepare, FindsGapsTooLongAndTooManyNotes) {
  // 40000 units are 120 s.
  const Prepared gap =
      prepareBytes(smf0(1, {tempo(0, 3000), noteOn(0, 60), noteOff(40000, 60), endOfTrack()}));
  EXPECT_EQ(gap.gap,
            "track 1, offset 33, at 120.000 s (bar 10001, beat 1): 40000 units since the previous "
            "note; a song file holds at most 32767");
  std::initializer_list<Bytes> chord = {meta(0, 0x58, {3, 2, 24, 8}),
                                        noteOn(100, 60),
                                        noteOn(0, 62),
                                        noteOn(0, 64),
                                        noteOn(0, 65),
                                        noteOn(0, 67),
                                        noteOn(0, 69),
                                        noteOn(0, 71),
                                        noteOn(0, 72),
                                        endOfTrack()};
  // Dropped controllers leave 2^28 + 2^28 - 2 ticks before a kept track
  // name, more than a delta-time holds; the end of the track moves up.
  const Prepared far =
      prepareBytes(smf0(96, {event(0x0FFFFFFF, {0xB0, 7, 1}), meta(0x0FFFFFFF, 0x03, text("x")),
                             endOfTrack(0x0FFFFFFF)}),
                   false);
  EXPECT_EQ(far.gap,
            "track 1, offset 29, at 2796202.656 s (bar 1398102, beat 2.31): 536870910 ticks since "
            "the previous event; a MIDI file holds at most 268435455");
  const Prepared end = prepareBytes(
      smf0(96, {noteOn(0, 60), event(0x0FFFFFFF, {0xB0, 7, 1}), endOfTrack(0x0FFFFFFF)}), false);
  EXPECT_EQ(end.endTime, 0x0FFFFFFFu);
  const Prepared crowd = prepareBytes(smf0(96, chord));
  ASSERT_EQ(crowd.overflows.size(), 1u);
  EXPECT_EQ(crowd.overflows[0].place, "0.521 s (bar 1, beat 2.04)");
  EXPECT_EQ(crowd.overflows[0].notes,
            (std::vector<std::string>{"C4", "D4", "E4", "F4", "G4", "A4", "B4", "C5"}));
  EXPECT_EQ(crowd.peak, 8);
  // Notes of other channels are named by their note numbers alone.
  const Prepared channels =
      prepareBytes(smf0(96, {noteOn(0, 60, 100, 1), noteOn(0, 64, 100, 1), noteOn(0, 67, 100, 3),
                             noteOn(0, 72, 100, 3), noteOn(0, 48, 100, 9), noteOn(0, 50, 100, 9),
                             noteOn(0, 36, 100, 15), noteOn(0, 38, 100, 15), endOfTrack(96)}));
  ASSERT_EQ(channels.overflows.size(), 1u);
  EXPECT_EQ(channels.overflows[0].notes,
            (std::vector<std::string>{"C4", "E4", "G4", "C5", "C3", "D3", "C2", "D2"}));
}

TEST(Prepare, RetimedFilesConvertExactly) {
  // Division 1 and 3000 us a quarter: the converter's floating-point steps
  // give back every delay exactly, so nothing is lost to truncation.
  for (std::uint32_t delta = 0; delta <= 40000; ++delta) {
    ASSERT_EQ(convertDelay(delta, 1, 3000), delta);
  }
  std::mt19937 random(7);
  for (int i = 0; i < 100000; ++i) {
    const std::uint32_t delta = random();
    ASSERT_EQ(convertDelay(delta, 1, 3000), delta);
  }
}

}  // namespace
}  // namespace notepack::midiprep
