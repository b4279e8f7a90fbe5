#include "midi_timing.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// A file of one track is read a second time as it is walked, any other is
// held parsed; both give the note events and the end that the whole read
// gives, and a fault is found before any note is handed over.
// A file of known size is read again as it is walked, whatever its tracks:
// one from where its events start, several through a window each.
TEST(ReadTimingSource, ReadsAFileAgainAsItIsWalked) {
  const struct {
    const char* name;
    Bytes file;
  } cases[] = {
      {"one track, a tempo change inside",
       smf0(96, {noteOn(0, 60), tempo(96, 3), noteOff(7, 60), noteOn(0, 62), noteOff(0, 62),
                 noteOff(5, 61), endOfTrack(9)})},
      {"two tracks", join({header(1, 2, 96), track(join({tempo(0, 600000), endOfTrack(384)})),
                           track(join({noteOn(0, 60), noteOff(96, 60), endOfTrack()}))})},
      {"three tracks interleaving, a tempo change in the first",
       join({header(1, 3, 96), track(join({tempo(0, 600000), tempo(50, 300000), endOfTrack()})),
             track(join(
                 {noteOn(0, 60), noteOff(96, 60), noteOn(0, 64), noteOff(3, 64), endOfTrack()})),
             track(join({noteOn(40, 67, 90, 2), noteOff(60, 67, 64, 2), endOfTrack()}))})},
      {"format 2, one track after another",
       join({header(2, 2, 96), track(join({noteOn(0, 60), noteOff(96, 60), endOfTrack(10)})),
             track(join({tempo(0, 250000), noteOn(5, 62), noteOff(96, 62), endOfTrack()}))})},
  };
  const auto text = [](const MidiNoteEvent& e) {
    return std::to_string(e.units) + "+" + std::to_string(e.remainder) + " " +
           std::to_string(e.status) + " " + std::to_string(e.note);
  };
  for (const auto& c : cases) {
    const MidiTiming whole = readMidiTiming(c.file);
    std::vector<std::string> expected;
    for (const MidiNoteEvent& e : whole.notes) expected.push_back(text(e));
    InStream in(c.file);
    std::size_t reopened = 0;
    const TimingSource source = readTimingSource(in, [&](InStream& again) {
      ++reopened;
      again = InStream(c.file);
    });
    EXPECT_NE(source.events, nullptr) << c.name;
    EXPECT_EQ(reopened, 1u) << c.name;
    MidiNoteStream notes = source.notes();
    std::vector<std::string> got;
    for (MidiNoteEvent e; notes.next(e);) got.push_back(text(e));
    EXPECT_EQ(got, expected) << c.name;
    const ExactTime end = notes.end();
    EXPECT_EQ(end.units, whole.end.units) << c.name;
    EXPECT_EQ(end.remainder, whole.end.remainder) << c.name;
  }
  const Bytes broken = smf0(96, {noteOn(0, 60), event(0, {0xF1, 0})});
  InStream in(broken);
  EXPECT_THROW(readTimingSource(in, [&](InStream& again) { again = InStream(broken); }), MidiError);
}

}  // namespace
}  // namespace notepack::sngdump
