// midiprep end to end: choosing tracks and channels, and --info, on
// byte-built files and on songs from real clients.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "e2e_case.hpp"
#include "midi_build.hpp"
#include "process.hpp"
#include "real_clients.hpp"
#include "smf.hpp"

namespace notepack::testing {
namespace {

namespace fs = std::filesystem;

// Format 1 at 96 ticks a quarter: the song's track, a lead on channel 0, a
// pad on channel 1 whose track also holds the tempo change and the time
// signature, and drums on channel 9 in the lead's track.
const Bytes kBand =
    join({header(1, 3, 96), track(join({meta(0, kMetaTrackName, text("Band")), endOfTrack()})),
          track(join({meta(0, kMetaTrackName, text("Lead")), noteOn(0, 72), noteOn(0, 36, 100, 9),
                      noteOff(48, 36, 64, 9), noteOff(48, 72), noteOn(0, 74), noteOff(96, 74),
                      endOfTrack()})),
          track(join({meta(0, kMetaTrackName, text("Pad")),
                      meta(0, kMetaTimeSignature, {3, 2, 24, 8}), event(0, {0xC1, 48}),
                      noteOn(0, 60, 80, 1), noteOn(0, 64, 80, 1), tempo(96, 250000),
                      noteOff(96, 60, 64, 1), noteOff(0, 64, 64, 1), endOfTrack()}))});

// The same band as if the parts had never been there: what a selection
// must write, byte for byte. Without the pad's track, its name and program
// change go too; without its channel, only its channel's events. The tempo
// change and the time signature stay either way.
enum class Pad { kKept, kChannelLeftOut, kTrackLeftOut };

// A true drums means that the drums are left out, not that they are there. The header says three
// tracks in every combination, since a dropped track stays in its place without its notes.
Bytes bandWithout(Pad pad, bool drums) {
  // Removing the drum's note-off at tick 48 leaves its delta to the next event: 48 and 48 merge
  // into one wait of 96, so key 72 still ends at tick 96.
  const Bytes lead =
      drums ? join({noteOn(0, 72), noteOff(96, 72)})
            : join({noteOn(0, 72), noteOn(0, 36, 100, 9), noteOff(48, 36, 64, 9), noteOff(48, 72)});
  const Bytes padName = pad == Pad::kTrackLeftOut ? Bytes{} : meta(0, kMetaTrackName, text("Pad"));
  // The last pad note-off stood at tick 192. With the notes gone the tempo change is still at tick
  // 96, and the end of track takes the other 96 ticks, which keeps the track as long as it was.
  const Bytes padTrack =
      pad == Pad::kKept
          ? join({padName, meta(0, kMetaTimeSignature, {3, 2, 24, 8}), event(0, {0xC1, 48}),
                  noteOn(0, 60, 80, 1), noteOn(0, 64, 80, 1), tempo(96, 250000),
                  noteOff(96, 60, 64, 1), noteOff(0, 64, 64, 1), endOfTrack()})
          : join({padName, meta(0, kMetaTimeSignature, {3, 2, 24, 8}), tempo(96, 250000),
                  endOfTrack(96)});
  return join({header(1, 3, 96), track(join({meta(0, kMetaTrackName, text("Band")), endOfTrack()})),
               track(join({meta(0, kMetaTrackName, text("Lead")), lead, noteOn(0, 74),
                           noteOff(96, 74), endOfTrack()})),
               track(padTrack)});
}

TEST(MidiprepSelect, WritesWhatTheFileWouldBeWithoutTheParts) {
  // The counts are of notes, not of note-ons and note-offs. Track 3 holds two notes, and its name
  // and program change are the 2 other events. Keeping channel 0 alone drops the pad's two notes
  // and the drum's one, but only the program change besides, as a track name belongs to no
  // channel. In the last case the track and the channel share no note, so 2 and 1 add up to 3.
  const struct {
    std::vector<std::string> options;
    Pad pad;
    bool drums;
    std::string leftOut;
  } cases[] = {
      {{"--tracks", "1-2"}, Pad::kTrackLeftOut, false, "track 3, 2 notes and 2 other events"},
      {{"--drop-tracks=3"}, Pad::kTrackLeftOut, false, "track 3, 2 notes and 2 other events"},
      {{"--drop-channels", "9"}, Pad::kKept, true, "channel 9, 1 note and 0 other events"},
      {{"--channels=0"}, Pad::kChannelLeftOut, true, "channels 1,9, 3 notes and 1 other event"},
      {{"--drop-tracks", "3", "--channels", "0-8,10-15"},
       Pad::kTrackLeftOut,
       true,
       "track 3, channel 9, 3 notes and 2 other events"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    writeFile(dir.path() / "band.mid", asText(kBand));
    writeFile(dir.path() / "same.mid", asText(bandWithout(c.pad, c.drums)));
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"band.mid", "BAND.MID"});
    const ProcessResult chosen = runProcess(MIDIPREP_BINARY, args, dir.path());
    // The file built by hand goes through the same program, so that retiming and whatever else
    // midiprep does to a song is equal on both sides and only the selection can make a difference.
    const ProcessResult same = runProcess(MIDIPREP_BINARY, {"same.mid", "SAME.MID"}, dir.path());
    ASSERT_EQ(chosen.status, 0) << chosen.err;
    ASSERT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(readFile(dir.path() / "BAND.MID"), readFile(dir.path() / "SAME.MID")) << c.options[0];
    // The same summary, but for what the selection left out and the file's name.
    std::string expected = same.err;
    // Both names are 8 characters long and the summary names the output once, so one replacement
    // turns the reference into the expected text. The line on what was left out comes before all
    // the rest.
    expected.replace(expected.find("SAME.MID"), 8, "BAND.MID");
    EXPECT_EQ(chosen.err, "midiprep: left out: " + c.leftOut + "\n" + expected);
    EXPECT_EQ(chosen.out, "");
  }
}

TEST(MidiprepSelect, RefusesABadListWritingNothing) {
  const std::string tryHelp = "Try 'midiprep --help' for more information.\n";
  // Tracks count from 1 and channels from 0. Some lists are wrong in themselves, such as 0 or 3-1;
  // others only the file can refute. Track 4 lies within 1 to 65535 but band.mid has three tracks,
  // and 2-9 is reported by 4, the first number in it that has no track.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--tracks", "1,x"}, "midiprep: --tracks '1,x': x is not a number or a range\n"},
      {{"--tracks", "0"}, "midiprep: --tracks '0': 0 is out of range (1 to 65535)\n"},
      {{"--tracks", "4"}, "midiprep: --tracks: there is no track 4; the file has 3 tracks\n"},
      {{"--drop-tracks", "2-9"},
       "midiprep: --drop-tracks: there is no track 4; the file has 3 tracks\n"},
      {{"--channels", ""}, "midiprep: --channels '': the list is empty\n"},
      {{"--drop-channels", "16"}, "midiprep: --drop-channels '16': 16 is out of range (0 to 15)\n"},
      {{"--channels", "3-1"}, "midiprep: --channels '3-1': 3-1 runs downwards\n"},
      {{"--channels", "0", "--drop-channels", "9"},
       "midiprep: --channels '0' and --drop-channels '9': give the ones to keep or the ones to "
       "drop, not both\n"},
      {{"--tracks", "1", "--drop-tracks", "1"},
       "midiprep: --tracks '1' and --drop-tracks '1': give the ones to keep or the ones to "
       "drop, not both\n"},
  };
  for (const auto& c : cases) {
    // Each list is tried in both modes, because --info takes the same selection and must refuse it
    // with the same words.
    for (const bool info : {false, true}) {
      TempDir dir;
      writeFile(dir.path() / "band.mid", asText(kBand));
      std::vector<std::string> args = c.args;
      // --info gets no output name; OUT.MID beside it would be an error of its own and could hide
      // the one under test.
      if (info) args.insert(args.begin(), "--info");
      args.push_back("band.mid");
      if (!info) args.push_back("OUT.MID");
      const ProcessResult result = runProcess(MIDIPREP_BINARY, args, dir.path());
      EXPECT_EQ(result.status, 1) << c.err;
      EXPECT_EQ(result.err, c.err + tryHelp);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"band.mid"});
    }
  }
}

TEST(MidiprepInfo, DescribesAByteBuiltSongAndWritesNothing) {
  TempDir dir;
  writeFile(dir.path() / "band.mid", asText(kBand));
  const ProcessResult result = runProcess(MIDIPREP_BINARY, {"--info", "band.mid"}, dir.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  // The event counts leave out the end of track, so the first track with its name counts 1. For
  // the length, 96 ticks at 120 beats a minute are 0.5 s and the next 96 at 240 are 0.25 s. The
  // peak of 4 is keys 72, 36, 60 and 64 at tick 0; without channel 1 two of them remain, hence the
  // 2 in its row. The time signature bytes 3 and 2 mean 3 over 2 to the power of 2, which is 3/4.
  EXPECT_EQ(
      result.out,
      "band.mid: format 1, 3 tracks, 96 ticks a quarter note\n"
      "\n"
      "track  events  channels  name\n"
      "    1       1  -         Band\n"
      "    2       7  0,9       Lead\n"
      "    3       8  1         Pad\n"
      "\n"
      "channel  notes  lowest            highest           peak  peak without it  instrument\n"
      "      0      2  C5                D5                   1                3  Acoustic Grand "
      "Piano (no program change)\n"
      "      1      2  C4                E4                   2                2  String Ensemble "
      "1\n"
      "      9      1  Bass Drum 1 (36)  Bass Drum 1 (36)     1                3  drums\n"
      "\n"
      "length: 0.750 s\n"
      "tempo: 120 to 240 beats a minute, 1 change\n"
      "time signature: 3/4\n"
      "peak: 4 notes at once, first at 0.000 s (bar 1, beat 1); the driver sounds 7\n");
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"band.mid"});

  // Other drum channels: the pad's keys become drum sounds and its program
  // no longer counts, and channel 9 holds a pitch.
  const ProcessResult drums =
      runProcess(MIDIPREP_BINARY, {"--info", "--drum-channels", "1", "band.mid"}, dir.path());
  // The option replaces the default channel 9 and does not add to it: key 36 there is now the
  // pitch C2.
  EXPECT_EQ(drums.status, 0);
  const std::size_t table = drums.out.find("channel  notes");
  ASSERT_NE(table, std::string::npos) << drums.out;
  // The cut runs to the blank line after the table, and the 1 keeps the newline of the last row.
  // Columns are as wide as their longest entry, so with Hi Bongo (60) instead of Bass Drum 1 (36)
  // the lowest column shrinks from 16 to 13 characters, and even the row of channel 0 is spaced
  // differently from the one above.
  EXPECT_EQ(drums.out.substr(table, drums.out.find("\n\n", table) + 1 - table),
            "channel  notes  lowest         highest         peak  peak without it  instrument\n"
            "      0      2  C5             D5                 1                3  Acoustic Grand "
            "Piano (no program change)\n"
            "      1      2  Hi Bongo (60)  Low Conga (64)     2                2  drums\n"
            "      9      1  C2             C2                 1                3  Acoustic Grand "
            "Piano (no program change)\n");
}

TEST(MidiprepInfo, RefusesWhatItCannotDescribe) {
  // Status 1 is for the command line and 2 for a file that cannot be read or is not MIDI.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"--info", "band.mid", "OUT.MID"},
       1,
       "midiprep: OUT.MID excludes --info\nTry 'midiprep --help' for more information.\n"},
      {{"--info"},
       1,
       "midiprep: IN.MID is required\nTry 'midiprep --help' for more information.\n"},
      {{"--info", "none.mid"}, 2, "midiprep: cannot read none.mid: No such file or directory\n"},
      {{"--info", "bad.mid"},
       2,
       "midiprep: bad.mid: not a MIDI file: it does not start with MThd\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    writeFile(dir.path() / "band.mid", asText(kBand));
    writeFile(dir.path() / "bad.mid", "RIFF");
    const ProcessResult result = runProcess(MIDIPREP_BINARY, c.args, dir.path());
    EXPECT_EQ(result.status, c.status) << c.err;
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out, "");
    // The parentheses keep the comma between the two names from splitting the macro's arguments,
    // as braces alone do not protect it.
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"bad.mid", "band.mid"}));
  }
}

// River Reel from abc2midi: fiddle, piano, organ, bass and drums.
const std::string kReelInfo =
    "river_reel.mid: format 1, 6 tracks, 480 ticks a quarter note\n"
    "\n"
    "track  events  channels  name\n"
    "    1       5  -         River Reel\n"
    "    2     210  0         River Reel\n"
    "    3     100  9\n"
    "    4     194  1\n"
    "    5     134  2\n"
    "    6     190  3\n"
    "\n"
    "channel  notes  lowest            highest             peak  peak without it  instrument\n"
    "      0    102  F#4               A5                     1                9  Violin\n"
    "      1     96  C#4               D5                     3                7  Acoustic Grand "
    "Piano\n"
    "      2     66  E3                D4                     3                7  Church Organ\n"
    "      3     94  A1                G3                     2                8  Acoustic Bass\n"
    "      9     48  Bass Drum 1 (36)  Closed Hi-Hat (42)     1                9  drums\n"
    "\n"
    "length: 34.315 s\n"
    "tempo: 112 beats a minute\n"
    "time signature: 4/4\n"
    "peak: 10 notes at once, first at 0.023 s (bar 1, beat 1.04); the driver sounds 7\n";

TEST(MidiprepInfo, DescribesASongFromAbc2midiBeforeAndAfterASelection) {
  const RealClientSong song = realClientSong("river_reel.abc");
  if (const std::string why = missingClient(song); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  makeClientMidi(dir, song);
  const ProcessResult info = runProcess(MIDIPREP_BINARY, {"--info", song.midiFile}, dir.path());
  EXPECT_EQ(info.status, 0);
  EXPECT_EQ(info.err, "");
  EXPECT_EQ(info.out, kReelInfo);

  const ProcessResult chosen =
      runProcess(MIDIPREP_BINARY, {"--info", "--drop-channels=9,2", song.midiFile}, dir.path());
  EXPECT_EQ(chosen.status, 0);
  // Given as 9,2, the channels are listed in rising order. They hold 48 and 66 notes, the 114 left
  // out. Track 5 falls from 134 events to 1, as 132 note events and one other event go. The peak
  // falls from 10 to 6, the sum of the peaks 1, 3 and 2 of the channels that stay, which is within
  // the driver's seven.
  EXPECT_EQ(chosen.out,
            "river_reel.mid: format 1, 6 tracks, 480 ticks a quarter note\n"
            "left out: channels 2,9, 114 notes and 1 other event\n"
            "\n"
            "track  events  channels  name\n"
            "    1       5  -         River Reel\n"
            "    2     210  0         River Reel\n"
            "    3       4  -\n"
            "    4     194  1\n"
            "    5       1  -\n"
            "    6     190  3\n"
            "\n"
            "channel  notes  lowest  highest  peak  peak without it  instrument\n"
            "      0    102  F#4     A5          1                5  Violin\n"
            "      1     96  C#4     D5          3                3  Acoustic Grand Piano\n"
            "      3     94  A1      G3          2                4  Acoustic Bass\n"
            "\n"
            "length: 34.315 s\n"
            "tempo: 112 beats a minute\n"
            "time signature: 4/4\n"
            "peak: 6 notes at once, first at 0.023 s (bar 1, beat 1.04); the driver sounds 7\n");
  EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{song.fixture, song.midiFile}));
}

// Each real-client song, with what a user would leave out after reading its
// --info, becomes a song that the converter takes whole.
TEST(MidiprepSelect, LeavesOutPartsOfRealSongsUntilTheyFit) {
  const struct {
    std::string fixture;
    std::vector<std::string> options;
  } cases[] = {
      {"river_reel.abc", {"--drop-channels", "9,2"}},
      {"lighthouse.ly", {"--drop-tracks", "4", "--drop-channels", "3"}},
      {"night_market.mma", {"--drop-tracks", "2", "--drop-channels", "14"}},
  };
  for (const auto& c : cases) {
    const RealClientSong song = realClientSong(c.fixture);
    // GTEST_SKIP would leave the whole test at the first missing client, so the case is passed
    // over by hand and the other songs still run.
    if (const std::string why = missingClient(song); !why.empty()) {
      std::cout << "skipped " << c.fixture << ": " << why << "\n";
      continue;
    }
    TempDir dir;
    makeClientMidi(dir, song);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {song.midiFile, "P.MID"});
    const ProcessResult prepared = runProcess(MIDIPREP_BINARY, args, dir.path());
    EXPECT_EQ(prepared.status, 0) << c.fixture << "\n" << prepared.err;
    const ProcessResult converted = runProcess(NOTEPACK_BINARY, {"P.MID"}, dir.path());
    EXPECT_EQ(converted.status, 0) << c.fixture;
    // Every note kept is a note of the original, on time; what was left out
    // fails the verdict against the original, and only that.
    const ProcessResult dump =
        runProcess(SNGDUMP_BINARY, {"--midi", song.midiFile, "P.SNG"}, dir.path());
    // Status 3 is the failed comparison that is wanted here, as the notes left out are missing
    // from the song; the searches below check that it fails for nothing else.
    EXPECT_EQ(dump.status, 3) << dump.err;
    EXPECT_NE(dump.out.find("records without a note event in the MIDI file: 0\n"),
              std::string::npos)
        << c.fixture << dump.out.substr(dump.out.find("timing against"));
    EXPECT_EQ(dump.err.find("sngdump: P.SNG: "), 0u) << dump.err;
    EXPECT_NE(dump.err.find(" note events of " + song.midiFile + " not in the song\n"),
              std::string::npos)
        << dump.err;
    // A semicolon would mean a second complaint in the same verdict.
    EXPECT_EQ(dump.err.find(';'), std::string::npos) << dump.err;
    // Against the file that the converter read, the song is exact.
    const ProcessResult exact =
        runProcess(SNGDUMP_BINARY, {"--summary", "--midi", "P.MID", "P.SNG"}, dir.path());
    // Status 0 here beside 3 above places the loss in the selection: the conversion itself dropped
    // no note.
    EXPECT_EQ(exact.status, 0) << c.fixture << exact.err;
  }
}

}  // namespace
}  // namespace notepack::testing
