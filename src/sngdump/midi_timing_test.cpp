#include "midi_timing.hpp"

#include <gtest/gtest.h>

#include "midi_build.hpp"

namespace notepack::sngdump {
namespace {

using namespace notepack::testing;  // the builders

TEST(ReadMidiTiming, TimesEachDeltaAtTheTempoBeforeIt) {
  // 96 ticks at 500000 us are 166 units and 2000 us; then 7 ticks at 3 us
  // add 21 us. Remainders count 1/96 us here (the divisor is 96 * 3000).
  const Bytes file = smf0(96, {noteOn(0, 60), tempo(96, 3), noteOff(7, 60), endOfTrack()});
  const MidiTiming t = readMidiTiming(file);
  EXPECT_EQ(t.division, 96);
  ASSERT_EQ(t.notes.size(), 2u);
  EXPECT_EQ(t.timeOf(t.notes[0]).units, 0u);
  EXPECT_EQ(t.notes[1].status, 0x80);
  EXPECT_EQ(t.timeOf(t.notes[1]).units, 166u);
  EXPECT_EQ(t.timeOf(t.notes[1]).remainder, 192021u);
  EXPECT_EQ(t.timeOf(t.notes[1]).divisor, 288000u);
  EXPECT_NEAR(t.timeOf(t.notes[1]).millisecondsBefore(166), -2.000219, 1e-6);
}

TEST(ReadMidiTiming, ReadsSequencerFilesAsAPlayerDoes) {
  // Format 1: a tempo track and a note track with running status, a
  // controller and a velocity-0 note-on as its note-off.
  const Bytes file = join({header(1, 2, 480), track(join({tempo(0, 600000), endOfTrack()})),
                           track(join({event(0, {0xB0, 0x07, 0x64}), event(0, {0x90, 60, 90}),
                                       event(240, {60, 0}), endOfTrack()}))});
  const MidiTiming t = readMidiTiming(file);
  ASSERT_EQ(t.notes.size(), 2u);
  EXPECT_EQ(t.notes[0].status, 0x90);
  EXPECT_EQ(t.notes[1].status, 0x80);
  EXPECT_EQ(t.timeOf(t.notes[1]).units, 100u);  // half a quarter of 0.6 s
  EXPECT_EQ(t.timeOf(t.notes[1]).remainder, 0u);
}

TEST(ReadMidiTiming, TimesTheEndOfTheLatestTrack) {
  // The note ends at 166 units and 2000 us; the tempo track runs on to 384
  // ticks, 666 units and 2000 us.
  const Bytes file = join({header(1, 2, 96), track(join({tempo(0, 500000), endOfTrack(384)})),
                           track(join({noteOn(0, 60), noteOff(96, 60), endOfTrack()}))});
  const MidiTiming t = readMidiTiming(file);
  EXPECT_EQ(t.end.units, 666u);
  EXPECT_EQ(t.end.remainder, 192000u);
  EXPECT_EQ(t.end.divisor, t.divisor);
}

TEST(ReadMidiTiming, RefusesAFileThatIsNotMidi) {
  try {
    readMidiTiming(Bytes{'R', 'I', 'F', 'F'});
    ADD_FAILURE() << "a RIFF file was timed";
  } catch (const MidiError& e) {
    EXPECT_STREQ(e.what(), "not a MIDI file: it does not start with MThd");
  }
}

}  // namespace
}  // namespace notepack::sngdump
