#include "midi_timing.hpp"

#include <gtest/gtest.h>

#include "midi_build.hpp"

namespace notepack::sngdump {
namespace {

using namespace notepack::testing;  // the builders

TEST(ReadMidiTiming, TimesEachDeltaAtTheTempoBeforeIt) {
  // 96 ticks at 500000 us, then a tempo of 3 us and 7 ticks more: 3 * 7 / 96
  // of a microsecond is not whole.
  const Bytes file = smf0(96, {noteOn(0, 60), tempo(96, 3), noteOff(7, 60), event(1, {0xB0}),
                               noteOn(0, 61), endOfTrack(), noteOn(0, 99)});
  const MidiTiming t = readMidiTiming(file);
  EXPECT_EQ(t.division, 96);
  ASSERT_EQ(t.notes.size(), 3u);
  EXPECT_EQ(t.notes[0].at.micros, 0);
  EXPECT_EQ(t.notes[1].status, 0x80);
  EXPECT_EQ(t.notes[1].at.micros, 500000);
  EXPECT_EQ(t.notes[1].at.remainder, 21u);
  // The controller's status byte alone is taken, as the converter does.
  EXPECT_EQ(t.notes[2].note, 61);
  EXPECT_EQ(t.notes[2].at.micros, 500000);
  EXPECT_EQ(t.notes[2].at.remainder, 24u);
  EXPECT_NEAR(static_cast<double>(differenceMs(166, t.notes[1].at, 96)), -2.000219, 1e-6);
}

TEST(ReadMidiTiming, RefusesWhatItCannotTime) {
  const struct {
    Bytes file;
    const char* message;
  } cases[] = {
      {{}, "not a MIDI file: no MThd header"},
      {join({header(1, 1, 96), track(endOfTrack())}), "not a format 0 MIDI file"},
      {join({header(0, 2, 96), track(endOfTrack())}), "not a MIDI file with one track"},
      {smf0(0, {endOfTrack()}), "a division of 0 ticks per quarter note"},
      {smf0(96, {noteOn(0, 60)}), "the file ends before its end-of-track event"},
      {smf0(96, {meta(0, 0x51, {1}), endOfTrack()}), "a tempo event shorter than three bytes"},
  };
  for (const auto& c : cases) {
    try {
      readMidiTiming(c.file);
      ADD_FAILURE() << "timed: " << c.message;
    } catch (const MidiError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace notepack::sngdump
