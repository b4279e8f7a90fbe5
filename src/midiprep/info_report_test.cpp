/*
 * Checks what gatherInfo counts in a song and how infoText lays it out as a report. One small song
 * built in memory feeds the first three tests: its bytes are parsed, gathered into a FileInfo, and
 * compared either field by field or as finished text. The third also reads those bytes in held
 * form with a filter, and expects the report that a parsed file gives once the same selection has
 * cut it down. The last uses a song without notes to pin the fallback wording.
 */
#include "info_report.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "midi_build.hpp"
#include "smf.hpp"

namespace notepack::midiprep {
namespace {

using namespace notepack::testing;  // the builders

// 3/4 at 96 ticks a quarter and 120 beats a minute: a bar is 288 ticks, 1.5 s.
// A chord on channel 0 over a held note on channel 1; at bar 2 the drums
// (channel 9) and a note of channel 0 from the drum track come in before the
// chord ends, which makes the peak of 7. Channel 0 changes program twice,
// back to where it was; channel 1 never does and has a note of no length.
Bytes demoSong() {
  // The first argument of an event is the ticks since the one before it in its own track, so every
  // track counts from 0 again. In Keys the chord ends at 96 + 104 + 88 + 12 = 300, and key 50 goes
  // on and off at 200. In Kit the notes start at 288, 12 ticks before the chord ends.
  return join(
      {header(1, 3, 96),
       track(join({meta(0, kMetaTrackName, text("Demo")),
                   meta(0, kMetaTimeSignature, {3, 2, 24, 8}), tempo(0, 500000), endOfTrack()})),
       track(
           join({meta(0, kMetaTrackName, text("Keys\x01  ")), event(0, {0xC0, 19}), noteOn(0, 60),
                 noteOn(0, 64), noteOn(0, 67), noteOn(96, 45, 90, 1), noteOn(104, 50, 90, 1),
                 noteOff(0, 50, 64, 1), event(88, {0xC0, 0}), event(12, {0xC0, 19}), noteOff(0, 60),
                 noteOff(0, 64), noteOff(0, 67), noteOff(84, 45, 64, 1), endOfTrack()})),
       track(join({meta(0, kMetaInstrumentName, text("Kit")), noteOn(288, 36, 100, 9),
                   noteOn(0, 38, 100, 9), noteOn(0, 72), noteOff(12, 36, 64, 9),
                   noteOff(0, 38, 64, 9), noteOff(84, 72), endOfTrack()}))});
}

FileInfo demoInfo() {
  std::vector<std::string> warnings;
  const MidiFile file = parseMidiFile(demoSong(), warnings);
  FileInfo info = gatherInfo(file);
  // The note of no length is left out, and kept by place for its warning.
  EXPECT_EQ(info.leftOut.zeroLength, 1u);
  // These are EXPECT checks because a fatal ASSERT cannot be used in a function that returns a
  // value.
  EXPECT_EQ(info.leftOut.strayOffs, 0u);
  EXPECT_EQ(info.leftOut.first.size(), 1u);
  return info;
}

TEST(InfoReport, GathersTracksChannelsAndPeaks) {
  const FileInfo info = demoInfo();
  EXPECT_EQ(info.format, 1);
  EXPECT_EQ(info.division, 96);
  // Fatal, since the loop below indexes three elements and would read past a shorter vector.
  ASSERT_EQ(info.tracks.size(), 3u);
  // Names are still raw here, control byte and trailing spaces included. The end of track is not
  // counted, so Demo has 3 events. The channels are a bit mask: Kit uses 9 and 0.
  const struct {
    std::string name;
    std::size_t events;
    std::uint16_t channels;
  } tracks[] = {{"Demo", 3, 0}, {"Keys\x01  ", 14, 0b11}, {"Kit", 7, 1u << 9 | 1}};
  for (std::size_t t = 0; t < 3; ++t) {
    EXPECT_EQ(info.tracks[t].number, t + 1);
    EXPECT_EQ(info.tracks[t].name, tracks[t].name);
    EXPECT_EQ(info.tracks[t].events, tracks[t].events) << t;
    EXPECT_EQ(info.tracks[t].channels, tracks[t].channels) << t;
  }
  // Program 19 is listed once although channel 0 returns to it. Channel 0 has 4 notes because key
  // 72 from Kit counts too, and key 50 is absent from channel 1's range. The last column is the
  // song's peak without that channel: 7 - 4 = 3 for channel 0.
  const struct {
    unsigned channel;
    std::vector<unsigned> programs;
    std::size_t notes;
    unsigned lowest, highest;
    int peak, without;
  } channels[] = {
      {0, {19, 0}, 4, 60, 72, 4, 3},
      {1, {}, 1, 45, 45, 1, 6},
      {9, {}, 2, 36, 38, 2, 5},
  };
  ASSERT_EQ(info.channels.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const ChannelInfo& got = info.channels[i];
    EXPECT_EQ(got.channel, channels[i].channel);
    EXPECT_EQ(got.programs, channels[i].programs) << got.channel;
    EXPECT_EQ(got.notes, channels[i].notes) << got.channel;
    EXPECT_EQ(got.lowest, channels[i].lowest) << got.channel;
    EXPECT_EQ(got.highest, channels[i].highest) << got.channel;
    EXPECT_EQ(got.peak, channels[i].peak) << got.channel;
    EXPECT_EQ(got.songPeakWithout, channels[i].without) << got.channel;
  }
  EXPECT_EQ(info.peak, 7);
  EXPECT_DOUBLE_EQ(info.peakTime.seconds(), 1.5);
  EXPECT_EQ(info.peakPlace.bar, 2u);
  EXPECT_EQ(info.peakPlace.beat, 1u);
  // The last note-offs fall at tick 384, four quarters of 0.5 s.
  EXPECT_DOUBLE_EQ(info.length.seconds(), 2.0);
  EXPECT_EQ(info.tempos, std::vector<std::uint32_t>{500000});
  EXPECT_EQ(info.timeSignatures, (std::vector<std::pair<unsigned, unsigned>>{{3, 4}}));
}

TEST(InfoReport, WritesTheTableWithWhatTheSelectionLeftOut) {
  // These counts are made up and the song stays whole, so the table still lists track 2 and
  // channel 9.
  const SelectionCounts leftOut{{2}, {9, 12}, 30, 1};
  // The last argument is a mask of drum channels: bit 9 makes key 36 print as a drum sound, while
  // key 45 on channel 1 prints as A2.
  EXPECT_EQ(
      infoText(demoInfo(), "demo.mid", leftOut, 1u << 9),
      "demo.mid: format 1, 3 tracks, 96 ticks a quarter note\n"
      "left out: track 2, channels 9,12, 30 notes and 1 other event\n"
      "\n"
      "track  events  channels  name\n"
      "    1       3  -         Demo\n"
      "    2      14  0,1       Keys?\n"
      "    3       7  0,9       Kit\n"
      "\n"
      "channel  notes  lowest            highest              peak  peak without it  instrument\n"
      "      0      4  C4                C5                      4                3  Church Organ, "
      "Acoustic Grand Piano\n"
      "      1      1  A2                A2                      1                6  Acoustic "
      "Grand Piano (no program change)\n"
      "      9      2  Bass Drum 1 (36)  Acoustic Snare (38)     2                5  drums\n"
      "\n"
      "length: 2.000 s\n"
      "tempo: 120 beats a minute\n"
      "time signature: 3/4\n"
      "peak: 7 notes at once, first at 1.500 s (bar 2, beat 1); the driver sounds 7\n");
}

// --info of a held file, a selection applied as a filter on its walks,
// tells what it tells of the parsed file with the same selection made.
TEST(InfoReport, OfAHeldFileIsTheParsedFilesOwn) {
  for (const SelectionLists& lists :
       {SelectionLists{}, SelectionLists{{}, "2", {}, {}}, SelectionLists{{}, {}, {}, "0"}}) {
    const Selection selection = parseSelection(lists);
    const Bytes song = demoSong();
    std::vector<std::string> warnings;
    MidiFile parsed = parseMidiFile(song, warnings);
    // This changes the parsed file in place, so it must run before gatherInfo reads it.
    const SelectionCounts counts = select(parsed, selection);
    InStream in(song);
    const MidiFile held = holdMidiFile(in, warnings);
    const HeldSelection selected = selectHeld(held, selection);
    // The selection reaches the held file only through this filter; without it the whole song
    // would be described.
    const FileInfo fromHeld = gatherInfo(held, selected.keep);
    EXPECT_EQ(infoText(fromHeld, "demo.mid", selected.counts, 1u << 9),
              infoText(gatherInfo(parsed), "demo.mid", counts, 1u << 9));
    // Compared separately because the report text does not show the notes left out.
    EXPECT_EQ(fromHeld.leftOut, gatherInfo(parsed).leftOut);
  }
}

TEST(InfoReport, SaysSoWhenThereAreNoNotes) {
  std::vector<std::string> warnings;
  const MidiFile file =
      parseMidiFile(smf0(96, {event(0, {0xB3, 7, 100}), endOfTrack(96)}), warnings);
  // A lone controller event is enough to list channel 3. With no tempo event the standard 120
  // beats a minute applies, so 96 ticks last 0.5 s.
  EXPECT_EQ(infoText(gatherInfo(file), "quiet.mid", {}, 1u << 9),
            "quiet.mid: format 0, 1 track, 96 ticks a quarter note\n"
            "\n"
            "track  events  channels  name\n"
            "    1       1  3\n"
            "\n"
            "channel  notes  lowest  highest  peak  peak without it  instrument\n"
            "      3      0  -       -           0                0  Acoustic Grand Piano (no "
            "program change)\n"
            "\n"
            "length: 0.500 s\n"
            "tempo: 120 beats a minute (no tempo event)\n"
            "time signature: 4/4 (no time signature event)\n"
            "peak: no notes\n");
}

}  // namespace
}  // namespace notepack::midiprep
