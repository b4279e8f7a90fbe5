// midiprep --fit end to end: the built binary on byte-built files and on
// songs from real clients, its whole outputs compared, and the fitted songs
// taken through notepack and sngdump.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e_case.hpp"
#include "heard_notes.hpp"
#include "midi_build.hpp"
#include "process.hpp"
#include "real_clients.hpp"
#include "three_track_fit.hpp"

namespace notepack::testing {
namespace {

namespace fs = std::filesystem;

TEST(FitCommandLine, WritesTheSongTheReportAndTheCuts) {
  TempDir dir;
  writeFile(dir.path() / "three.mid", asText(kThreeTracks));
  const ProcessResult run = runProcess(MIDIPREP_BINARY,
                                       {"--fit", "--voices=2", "--report", "changes.tsv",
                                        "--removed", "cut.mid", "three.mid", "fitted.mid"},
                                       dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  // The messages come in a fixed order: what the fit did, what was dropped, the peak after
  // fitting, then the closing lines. Two voices leave 12 note events, where the next test keeps 13
  // with three.
  EXPECT_EQ(run.err, kThreeTracksFitSummary +
                         "midiprep: dropped: 1 tempo (folded into the timing)\n"
                         "midiprep: peak polyphony: 2\n" +
                         kThreeTracksEnd +
                         "midiprep: wrote fitted.mid: 12 note events, retimed to 3 ms units\n");
  EXPECT_EQ(readFile(dir.path() / "fitted.mid"), asText(kThreeTracksFitted));
  EXPECT_EQ(readFile(dir.path() / "changes.tsv"), kThreeTracksChanges);
  EXPECT_EQ(readFile(dir.path() / "cut.mid"), asText(kThreeTracksRemoved));
  const ProcessResult convert = runProcess(NOTEPACK_BINARY, {"fitted.mid"}, dir.path());
  EXPECT_EQ(convert.status, 0) << convert.out;
}

// With as many voices as the song's peak of 3 there is nothing to cut, and --fit must then give
// the same bytes as a run without it.
TEST(FitCommandLine, WritesASongThatFitsAsWithoutFitting) {
  TempDir dir;
  writeFile(dir.path() / "three.mid", asText(kThreeTracks));
  const ProcessResult plain = runProcess(MIDIPREP_BINARY, {"three.mid", "plain.mid"}, dir.path());
  ASSERT_EQ(plain.status, 0) << plain.err;
  const ProcessResult fitted = runProcess(
      MIDIPREP_BINARY, {"--fit", "--voices", "3", "three.mid", "fitted.mid"}, dir.path());
  EXPECT_EQ(fitted.status, 0);
  EXPECT_EQ(fitted.err,
            "midiprep: fit into 3 voices: peak 3, already fits; nothing changed\n"
            "midiprep: dropped: 1 tempo (folded into the timing)\n"
            "midiprep: peak polyphony: 3\n" +
                std::string(kThreeTracksEnd) +
                "midiprep: wrote fitted.mid: 13 note events, retimed to 3 ms units\n");
  EXPECT_EQ(readFile(dir.path() / "fitted.mid"), readFile(dir.path() / "plain.mid"));
}

TEST(FitCommandLine, RefusesBadFitOptionsAndWritesNothing) {
  // One directory serves all the cases, since none may write into it; a file left by one case
  // would also fail those after it.
  TempDir dir;
  writeFile(dir.path() / "three.mid", asText(kThreeTracks));
  // The leading newline ends the message before it, so the messages in the table have none of
  // their own.
  const std::string help = "\nTry 'midiprep --help' for more information.\n";
  // The table holds only options; the loop adds the file names. 0x3 would be 3, a number in range,
  // so it is refused for its notation and not its size. ./out.mid and out.mid are spelled
  // differently yet name one file, so comparing the strings alone would not find the clash.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--fit", "--allow-overflow"}, "midiprep: --allow-overflow excludes --fit" + help},
      {{"--fit", "--voices", "8"},
       "midiprep: --voices: a whole number from 1 to 7 is needed, not 8" + help},
      {{"--fit", "--voices", "0"},
       "midiprep: --voices: a whole number from 1 to 7 is needed, not 0" + help},
      {{"--fit", "--voices", "010"},
       "midiprep: --voices: a whole number from 1 to 7 is needed, not 010" + help},
      {{"--fit", "--voices", "0x3"},
       "midiprep: --voices: a whole number from 1 to 7 is needed, not 0x3: numbers are written "
       "in decimal" +
           help},
      {{"--fit", "--min-note", "2.5"},
       "midiprep: --min-note: a whole number of ms from 0 to 10000 is needed, not 2.5" + help},
      {{"--voices", "3"}, "midiprep: --voices requires --fit" + help},
      {{"--report", "r.tsv"}, "midiprep: --report requires --fit" + help},
      {{"--drum-channels", "9"}, "midiprep: --drum-channels requires --fit or --info" + help},
      {{"--fit", "--min-note=-5"},
       "midiprep: --min-note: a whole number of ms from 0 to 10000 is needed, not -5" + help},
      {{"--fit", "--priority", "3,x"},
       "midiprep: --priority '3,x': x is not a number or a range" + help},
      {{"--fit", "--report", "./out.mid"},
       "midiprep: OUT.MID out.mid and --report ./out.mid are the same file" + help},
      {{"--fit", "--report", "r.tsv", "--removed", "r.tsv"},
       "midiprep: --report r.tsv and --removed r.tsv are the same file" + help},
      {{"--fit", "--give-way", "fast"}, "midiprep: --give-way: fast not in {loss,time}" + help},
      {{"--give-way", "time"}, "midiprep: --give-way requires --fit" + help},
      {{"--fit", "--drum-channels", "9,16"},
       "midiprep: --drum-channels '9,16': 16 is out of range (0 to 15)" + help},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"three.mid", "out.mid"});
    const ProcessResult result = runProcess(MIDIPREP_BINARY, args, dir.path());
    // Status 1 stands for a bad command line; a song that cannot be prepared gives 2, as the gap
    // test expects.
    EXPECT_EQ(result.status, 1) << c.err;
    EXPECT_EQ(result.err, c.err);
    EXPECT_FALSE(fs::exists(dir.path() / "out.mid")) << c.err;
    EXPECT_FALSE(fs::exists(dir.path() / "r.tsv")) << c.err;
  }
}

// Eight notes at once, then two notes 50 s apart that start and end in one
// driver unit, a note of 1 ms at 100 s, and notes left out before and after
// it: the fit drops the notes of no unit, which leaves 99.5 s with no note.
Bytes gapAfterDroppedNotes() {
  Bytes events = tempo(0, 500000);
  for (std::uint8_t k = 0; k < 8; ++k)
    events = join({events, noteOn(0, static_cast<std::uint8_t>(60 + k))});
  // Only the first note-off carries the wait of 960 ticks, 0.5 s; the others follow at delta 0, so
  // the whole chord ends at tick 960.
  for (std::uint8_t k = 0; k < 8; ++k)
    events = join({events, noteOff(k == 0 ? 960 : 0, static_cast<std::uint8_t>(60 + k))});
  // At 1920 ticks a second, key 70 comes at tick 96000, 50 s, and key 71 at tick 192000, 100 s,
  // each for one tick of about 0.52 ms. In units of 3 ms key 70 starts and ends at 16667 and
  // vanishes, while key 71 runs from 33333 to 33334 and stays. The chord ends at unit 167, so the
  // gap is 33333 - 167 = 33166, over the 32767 allowed.
  return join({header(1, 1, 960),
               track(join({events, noteOff(40, 40), noteOn(200, 41, 90), noteOff(0, 41),
                           noteOn(94800, 70), noteOff(1, 70), noteOn(95999, 71), noteOff(1, 71),
                           noteOn(95999, 72), noteOff(960, 72), noteOff(11040, 42),
                           noteOn(10000, 43, 90), noteOff(0, 43), endOfTrack()}))});
}

// Seven notes of 200 s, their note-offs on a track of their own, and an
// eighth note at 150 s: the note cut for it ends there, 150 s after the
// last note event written, where its note-off now stands first.
Bytes gapAtAMovedNoteOff() {
  // Without a tempo event MIDI's default of 120 quarters a minute holds, so at 96 ticks a quarter
  // 192 ticks make one second and 38400 ticks make 200 s.
  Bytes ons;
  Bytes offs;
  for (std::uint8_t k = 0; k < 7; ++k) {
    ons = join({ons, noteOn(0, static_cast<std::uint8_t>(60 + k))});
    offs = join({offs, noteOff(k == 0 ? 38400 : 0, static_cast<std::uint8_t>(60 + k),
                               static_cast<std::uint8_t>(30 + k))});
  }
  // Key 50 enters at tick 28800, which is 150 s. The second track's first note-off is at offset 72
  // and takes 6 bytes, as its delta needs 3, so offset 78 in the expected message is the note-off
  // of key 61. The message gives its place in the input but its moved time, 150 s instead of 200
  // s.
  return join({header(1, 2, 96),
               track(join({ons, noteOn(28800, 50), noteOff(100, 50), endOfTrack()})),
               track(join({offs, endOfTrack()}))});
}

TEST(FitCommandLine, RefusesAGapThatTheFitOpensNamingItsEvent) {
  // A change to either builder moves the offsets here, which count from the start of the file to
  // an event's delta time. In the first case 14 bytes of file header, 8 of track header, 7 of
  // tempo, 32 of note-ons and 33 of note-offs give 94.
  const struct {
    const char* name;
    Bytes file;
    std::string err;
  } cases[] = {
      // Only the notes left out before the gap are reported, as far as the
      // work went.
      {"dropped notes", gapAfterDroppedNotes(),
       "midiprep: gap.mid: track 1, offset 94, tick 1000: a note-off of E2 on channel 0, which "
       "is not sounding; left out\n"
       "midiprep: gap.mid: track 1, offset 103, tick 1200: F2 on channel 0 starts and ends at "
       "one instant; left out\n"
       "midiprep: gap.mid: track 1, offset 117, at 100.000 s (bar 51, beat 1): 33166 units "
       "since the previous note; a song file holds at most 32767\n"},
      {"a moved note-off", gapAtAMovedNoteOff(),
       "midiprep: gap.mid: track 2, offset 78, at 150.000 s (bar 76, beat 1): 50000 units since "
       "the previous note; a song file holds at most 32767\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeFile(dir.path() / "gap.mid", asText(c.file));
    const ProcessResult run =
        runProcess(MIDIPREP_BINARY, {"--fit", "gap.mid", "out.mid"}, dir.path());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
    EXPECT_FALSE(fs::exists(dir.path() / "out.mid"));
  }
}

TEST(FitCommandLine, FitsOnlyWhatTheSelectionKeeps) {
  // The three tracks with one track's notes gone, as the selection leaves
  // them: the fit of the selection makes the same song and table.
  const Bytes withoutDrum =
      join({header(1, 3, 96), kThreeTracksFirst, kThreeTracksSecond, track(endOfTrack(120))});
  // Both selections must take away the same notes: the third track's notes are on neither channel
  // 0 nor channel 1, so dropping the track and keeping those channels come to one song.
  const struct {
    const char* name;
    std::vector<std::string> selection;
  } cases[] = {
      {"a track dropped", {"--drop-tracks", "3"}},
      {"channels kept", {"--channels", "0,1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeFile(dir.path() / "three.mid", asText(kThreeTracks));
    writeFile(dir.path() / "two.mid", asText(withoutDrum));
    std::vector<std::string> args = {"--fit", "--voices=2", "--report", "selected.tsv"};
    args.insert(args.end(), c.selection.begin(), c.selection.end());
    args.insert(args.end(), {"three.mid", "selected.mid"});
    const ProcessResult selected = runProcess(MIDIPREP_BINARY, args, dir.path());
    ASSERT_EQ(selected.status, 0) << selected.err;
    const ProcessResult alone = runProcess(
        MIDIPREP_BINARY, {"--fit", "--voices=2", "--report", "alone.tsv", "two.mid", "alone.mid"},
        dir.path());
    ASSERT_EQ(alone.status, 0) << alone.err;
    EXPECT_EQ(readFile(dir.path() / "selected.mid"), readFile(dir.path() / "alone.mid"));
    EXPECT_EQ(readFile(dir.path() / "selected.tsv"), readFile(dir.path() / "alone.tsv"));
  }
}

class FitRealClient : public ::testing::TestWithParam<RealClientSong> {};

TEST_P(FitRealClient, ConvertsWithOnlyNotesOfTheOriginal) {
  const RealClientSong& song = GetParam();
  if (const std::string why = missingClient(song); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  makeClientMidi(dir, song);
  const ProcessResult prep =
      runProcess(MIDIPREP_BINARY, {"--fit", song.midiFile, "P.MID"}, dir.path());
  ASSERT_EQ(prep.status, 0) << prep.err;
  // --voices is not given, so all seven voices of the driver may be used, and the fitted song has
  // to reach that number at some point.
  EXPECT_NE(prep.err.find("midiprep: peak polyphony: 7\n"), std::string::npos) << prep.err;
  // The lines as the report counts them: every note of each kept whole.
  const std::size_t lines = prep.err.find("midiprep: top line kept: ");
  // Asserted, because the position goes straight into the pointer that sscanf reads from.
  ASSERT_NE(lines, std::string::npos) << prep.err;
  unsigned top = 0, topKept = 0, bass = 0, bassKept = 0;
  ASSERT_EQ(std::sscanf(prep.err.c_str() + lines,
                        "midiprep: top line kept: %u of %u notes; bass line: %u of %u", &topKept,
                        &top, &bassKept, &bass),
            4);
  // Totals above zero keep 0 of 0 from passing as a line kept whole.
  EXPECT_GT(top, 0u);
  EXPECT_EQ(topKept, top);
  EXPECT_GT(bass, 0u);
  EXPECT_EQ(bassKept, bass);
  const ProcessResult convert = runProcess(NOTEPACK_BINARY, {"P.MID"}, dir.path());
  EXPECT_EQ(convert.status, 0) << convert.out.substr(convert.out.size() - 300);

  // notepack wrote P.SNG beside its input P.MID, and sngdump now compares the two.
  const ProcessResult dump = runProcess(SNGDUMP_BINARY, {"--midi", "P.MID", "P.SNG"}, dir.path());
  EXPECT_EQ(dump.status, 0) << dump.err;
  const std::string timing = dump.out.substr(dump.out.find("timing against"));
  EXPECT_NE(timing.find("records without a note event in the MIDI file: 0\n"), std::string::npos)
      << timing;
  EXPECT_NE(timing.find("note events of the MIDI file not in the song: 0\n"), std::string::npos)
      << timing;
  const std::size_t at = timing.find("largest difference: ");
  ASSERT_NE(at, std::string::npos) << timing;
  // 1.5 is half of a 3 ms unit, the most that rounding to the nearest unit can move an event. The
  // number starts 20 characters on, after the label.
  EXPECT_LE(std::fabs(std::stod(timing.substr(at + 20))), 1.5) << timing;

  // Every note of the fitted file is a note of the original on its own
  // channel, with its key, its onset within half a unit and no later end.
  const std::vector<HeardNote> original = heardNotes(readFile(dir.path() / song.midiFile));
  const std::vector<HeardNote> fitted = heardNotes(readFile(dir.path() / "P.MID"));
  // A song that fits untouched fails here, so each entry of realClientSongs needs at least one
  // note that the fit drops.
  ASSERT_LT(fitted.size(), original.size());
  for (const HeardNote& n : notesNotOf(fitted, original)) {
    ADD_FAILURE() << "channel " << n.channel << " key " << n.key << " at " << n.start << " s to "
                  << n.end << " s is no note of " << song.midiFile;
  }
  // Besides them only the closing note-off, and the song ends within half a
  // unit of the original's end of track.
  const std::string prepared = readFile(dir.path() / "P.MID");
  EXPECT_TRUE(addsOnlyTheClosingNoteOff(
      std::span(reinterpret_cast<const std::uint8_t*>(prepared.data()), prepared.size())));
  const ProcessResult against =
      runProcess(SNGDUMP_BINARY, {"--summary", "--midi", song.midiFile, "P.SNG"}, dir.path());
  // The inner search finds the end section first, because the label may also stand earlier. If
  // that section is missing, its npos makes the outer search fail too, and the assertion below
  // catches both.
  const std::size_t end = against.out.find("song: ", against.out.find("\n  end: "));
  ASSERT_NE(end, std::string::npos) << against.out;
  EXPECT_LE(std::fabs(std::stod(against.out.substr(end + 6))), 1.5) << against.out;
}

// GoogleTest accepts only letters, digits and underscores in these names and no duplicates, so
// each song's program has to meet that.
std::string songName(const ::testing::TestParamInfo<RealClientSong>& info) {
  return info.param.program;
}

INSTANTIATE_TEST_SUITE_P(Songs, FitRealClient, ::testing::ValuesIn(realClientSongs()), songName);

}  // namespace
}  // namespace notepack::testing
