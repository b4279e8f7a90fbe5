// sngdump end to end: songs converted by the real notepack, read back by the
// built sngdump, with its whole report compared; malformed song files; the
// picture through a real SVG renderer; the bytes through a real assembler.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "delay.hpp"
#include "e2e_case.hpp"
#include "midi_build.hpp"
#include "process.hpp"
#include "song_reader.hpp"
#include "song_records.hpp"

namespace notepack::testing {
namespace {

namespace fs = std::filesystem;

// Converts `midi` under `name` in `dir` with the real converter.
void convert(const TempDir& dir, const std::string& name, const Bytes& midi) {
  // Paths are joined to the temporary folder here, while the converter gets the bare name and runs
  // in that folder, so the song it writes and the names in its messages carry no folder.
  writeFile(dir.path() / name, asText(midi));
  // The converter's working folder is the temporary one, so T.MID becomes T.SNG beside it, which
  // is where the tests then look for the song.
  const ProcessResult result = runProcess(NOTEPACK_BINARY, {name}, dir.path());
  // A failed ASSERT leaves this helper only, not the test that called it: the caller goes on and
  // fails again at its own check of sngdump's result.
  ASSERT_EQ(result.status, 0) << result.out;
}

// Copies a shipped MIDI file into `dir` as NAME.MID and converts it there.
void convertCopy(const TempDir& dir, const fs::path& source, const std::string& name) {
  // copy_file without options refuses to overwrite, so a name can be used once per folder; each
  // test starts with a TempDir of its own.
  fs::copy_file(source, dir.path() / (name + ".MID"));
  ASSERT_EQ(runProcess(NOTEPACK_BINARY, {name + ".MID"}, dir.path()).status, 0);
}

// Runs the built sngdump inside the temporary folder, so that the expected texts can name files
// without a path. Standard output and standard error come back apart, as out and err, because the
// tests compare the report and the complaint separately.
ProcessResult sngdump(const TempDir& dir, const std::vector<std::string>& args) {
  return runProcess(SNGDUMP_BINARY, args, dir.path());
}

// A song prepared from a file with most of its notes left out, compared with
// that original instead of the prepared file, says which file is the one.
TEST(SngdumpRoundTrip, NamesTheLikelyMistakeWhenMostNotesOfTheFileAreMissing) {
  TempDir dir;
  // Six note events: the note 60 on channel 0, held throughout, and two drum notes on channel 9,
  // each with its end. Without channel 9 two events are left, so four of the six are missing from
  // the song, which is more than half and brings out the hint about the wrong file.
  writeFile(dir.path() / "orig.mid",
            asText(smf0(96, {noteOn(0, 60), noteOn(0, 36, 100, 9), noteOff(48, 36, 64, 9),
                             noteOn(0, 38, 100, 9), noteOff(48, 38, 64, 9), noteOff(0, 60),
                             endOfTrack()})));
  ASSERT_EQ(
      runProcess(MIDIPREP_BINARY, {"--drop-channels", "9", "orig.mid", "P.MID"}, dir.path()).status,
      0);
  ASSERT_EQ(runProcess(NOTEPACK_BINARY, {"P.MID"}, dir.path()).status, 0);
  // The song is compared with the file before midiprep, not with P.MID that it was made from.
  // Status 3 tells that the comparison was made and did not pass, unlike status 2 for files that
  // cannot be compared at all.
  const ProcessResult original = sngdump(dir, {"--summary", "--midi", "orig.mid", "P.SNG"});
  EXPECT_EQ(original.status, 3);
  EXPECT_EQ(original.err,
            "sngdump: P.SNG: 4 note events of orig.mid not in the song\n"
            "sngdump: orig.mid is probably not the file that notepack converted: most of its "
            "note events are not in the song (after midiprep, compare with the file that "
            "midiprep wrote)\n");
  // The verdict closes the report, so the text from here to the end can be compared whole;
  // anything written after the hint would fail the test.
  const std::size_t verdict = original.out.find("  verdict: ");
  ASSERT_NE(verdict, std::string::npos) << original.out;
  EXPECT_EQ(original.out.substr(verdict),
            "  verdict: 4 note events of orig.mid not in the song\n"
            "  orig.mid is probably not the file that notepack converted: most of its note "
            "events are not in the song (after midiprep, compare with the file that midiprep "
            "wrote)\n");
  // The counterpart: against the prepared file the same song passes, with nothing on standard
  // error and no hint in the report. It guards against a hint that appears whenever a file is
  // compared.
  const ProcessResult prepared = sngdump(dir, {"--summary", "--midi", "P.MID", "P.SNG"});
  EXPECT_EQ(prepared.status, 0);
  EXPECT_EQ(prepared.err, "");
  EXPECT_EQ(prepared.out.find("probably"), std::string::npos) << prepared.out;
}

// One quarter note, checked in full. At 500 ms its end falls between units of 3 ms: 166 units are
// 498 ms, so the note-off and the end of the song are both 2 ms early. The mean over the two
// records is (0 - 2) / 2 = -1 ms.
TEST(SngdumpRoundTrip, ReportsTheWorkedExample) {
  TempDir dir;
  convertCopy(dir, fs::path(NOTEPACK_FIXTURES) / "TUNE.MID", "TUNE");
  // Converted straight from the MIDI file, the song ends 2 ms early: more
  // than the tolerance of 1.5 ms, and within a tolerance of 2 ms.
  ProcessResult result = sngdump(dir, {"--midi", "TUNE.MID", "--tolerance=2", "TUNE.SNG"});
  EXPECT_EQ(result.status, 0) << result.err;
  // The leading line break and the two spaces tie the match to whole lines of the report. A
  // difference of exactly 2 ms passes a tolerance of 2, so the limit itself counts as within.
  EXPECT_NE(
      result.out.find("\n  mean difference: -1.000 ms\n  end: 500.000 ms in the MIDI file (its "
                      "end of track), 498 ms in the song: -2.000 ms\n  verdict: timing "
                      "within 2 ms\n"),
      std::string::npos)
      << result.out;
  // The same song under the default tolerance: 2 ms is more than 1.5 ms, so the status turns to 3
  // although the song and the file are unchanged.
  result = sngdump(dir, {"--midi", "TUNE.MID", "TUNE.SNG"});
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(
      result.err,
      "sngdump: TUNE.SNG: timing off by more than 1.5 ms: -2.000 ms at record 2; the song ends "
      "2.000 ms before the end of track of TUNE.MID (midiprep keeps the end)\n");
  // The whole report still goes to standard output when the timing fails; standard error only
  // repeats the verdict. The ms column is the units times 3, as in 166 * 3 = 498, and the delay
  // column is the step from the record before.
  EXPECT_EQ(
      result.out,
      "song file: TUNE.SNG\n"
      "converted from: TUNE.MID\n"
      "label: song_TUNE\n"
      "\n"
      "  record     units        ms  delay  event     channel  note\n"
      "       1         0         0      0  note-on         0    60 C4\n"
      "       2       166       498    166  note-off        0    60 C4\n"
      "\n"
      "summary:\n"
      "  records: 2\n"
      "  note-ons per channel: 0: 1\n"
      "  length: 166 units, 498 ms (0:00.498)\n"
      "  peak: 1 note sounding, first at 0 ms (record 1)\n"
      "  more than 7 notes sounding: never\n"
      "  note-ons never released: none\n"
      "  note-offs of notes not sounding: none\n"
      "\n"
      "timing against TUNE.MID (division 96):\n"
      "  note records compared: 2\n"
      "  records without a note event in the MIDI file: 0\n"
      "  note events of the MIDI file not in the song: 0\n"
      "  largest difference: -2.000 ms at record 2 (note-off of C4 (60) on channel 0): "
      "500.000 ms in the MIDI file, 498 ms in the song\n"
      "  mean difference: -1.000 ms\n"
      "  end: 500.000 ms in the MIDI file (its end of track), 498 ms in the song: -2.000 ms\n"
      "  verdict: timing off by more than 1.5 ms: -2.000 ms at record 2; the song ends 2.000 ms "
      "before the end of track of TUNE.MID (midiprep keeps the end)\n");
}

TEST(SngdumpRoundTrip, ShowsWhatTheConvertersCountMisses) {
  // A stray note-off first lets notepack take eight note-ons, which the driver
  // then has to play at once; the last note is never released.
  TempDir dir;
  // Record 1 is the stray note-off, records 2 to 8 are seven note-ons on channel 0, and record 9
  // is the eighth, on channel 9. Seven note-offs follow after 192 ticks, which at 96 to the
  // quarter and the default tempo are 1000 ms, or 333 whole units. That makes 16 records, with
  // note 72 left sounding.
  convert(dir, "T.MID",
          smf0(96, {noteOff(0, 40), noteOn(0, 60), noteOn(0, 62), noteOn(0, 64), noteOn(0, 65),
                    noteOn(0, 67), noteOn(0, 69), noteOn(0, 71), noteOn(0, 72, 100, 9),
                    noteOff(192, 60), noteOff(0, 62), noteOff(0, 64), noteOff(0, 65),
                    noteOff(0, 67), noteOff(0, 69), noteOff(0, 71), endOfTrack()}));
  // Without --midi there is nothing to pass or fail: the crowd, the hanging note and the stray
  // note-off are reported, and the status stays 0.
  const ProcessResult result = sngdump(dir, {"T.SNG"});
  EXPECT_EQ(result.status, 0);
  // The text from the empty line before the summary to the end of the output is compared, so this
  // also shows that nothing follows the summary when no MIDI file is given.
  const std::string summary = result.out.substr(result.out.find("\nsummary:\n"));
  EXPECT_EQ(summary,
            "\nsummary:\n"
            "  records: 16\n"
            "  note-ons per channel: 0: 7, 9: 1\n"
            "  length: 333 units, 999 ms (0:00.999)\n"
            "  peak: 8 notes sounding, first at 0 ms (record 9)\n"
            "  more than 7 notes sounding: 1 time:\n"
            "    at 0 ms (record 9): 8 notes\n"
            "  note-ons never released: 1 note:\n"
            "    Long Whistle (72) on channel 9 from 0 ms (record 9)\n"
            "  note-offs of notes not sounding: 1 note-off:\n"
            "    E2 (40) on channel 0 at 0 ms (record 1)\n");
  // Record 10 is the first after the long wait. It carries the whole delay of 333 units, while the
  // note-offs after it come at the same time with a delay of 0.
  EXPECT_NE(result.out.find("      10       333       999    333  note-off        0    60 C4\n"),
            std::string::npos)
      << result.out;
}

// A song whose end of track, on its tempo track, comes 5 s after its last
// note: C4 from 0 to 3 s, the end at 8 s, bar 3 beginning at 4 s.
const Bytes kRestAtTheEnd =
    join({header(1, 2, 96), track(join({tempo(0, 500000), endOfTrack(1536)})),
          track(join({noteOn(0, 60), noteOff(576, 60), endOfTrack()}))});

// Prepares one file in the three ways that --end offers and follows the rest after the last note
// through midiprep, notepack and sngdump: kept up to the end of track, cut at the next bar line,
// or dropped.
TEST(SngdumpRoundTrip, ShowsTheRestToTheEndThatMidiprepKeeps) {
  TempDir dir;
  writeFile(dir.path() / "rest.mid", asText(kRestAtTheEnd));
  // Takes rest.mid through midiprep and notepack, leaving NAME.MID and NAME.SNG in the folder, and
  // returns what midiprep said from its line about the end onwards. It uses EXPECT because ASSERT
  // needs a function that returns nothing, and this one returns the text.
  const auto prepareAndConvert = [&](const std::string& end, const std::string& name) {
    const ProcessResult prep =
        runProcess(MIDIPREP_BINARY, {"--end", end, "rest.mid", name + ".MID"}, dir.path());
    EXPECT_EQ(prep.status, 0) << prep.err;
    EXPECT_EQ(runProcess(NOTEPACK_BINARY, {name + ".MID"}, dir.path()).status, 0);
    // Anything midiprep says before the line about the end is cut off, so the comparisons below
    // depend only on that line and what follows it.
    return prep.err.substr(prep.err.find("midiprep: end: "));
  };
  EXPECT_EQ(prepareAndConvert("track", "TRACK"),
            "midiprep: end: a rest of 5.000 s kept after the last note; the song ends at 8.000 s "
            "(bar 5, beat 1), its end of track\n"
            "midiprep: wrote TRACK.MID: 2 note events, retimed to 3 ms units\n");
  // The closing record is named, is no fault, and ends the song within the
  // tolerance of the original's end.
  ProcessResult result = sngdump(dir, {"--midi", "rest.mid", "TRACK.SNG"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  // The end at 8000 ms lies between units, and 2667 units are 8001 ms, 1 ms late and within 1.5
  // ms. The closing record holds the 2667 - 1000 = 1667 units after the last note. It is left out
  // of the two records compared here, since rest.mid has no note event at its end, and it is not
  // counted among the stray note-offs.
  EXPECT_EQ(
      result.out,
      "song file: TRACK.SNG\n"
      "converted from: TRACK.MID\n"
      "label: song_TRACK\n"
      "\n"
      "  record     units        ms  delay  event     channel  note\n"
      "       1         0         0      0  note-on         0    60 C4\n"
      "       2      1000      3000   1000  note-off        0    60 C4\n"
      "       3      2667      8001   1667  note-off        0    60 C4  rest to the end\n"
      "\n"
      "summary:\n"
      "  records: 3\n"
      "  note-ons per channel: 0: 1\n"
      "  length: 2667 units, 8001 ms (0:08.001)\n"
      "  rest to the end: 1667 units, 5001 ms (record 3)\n"
      "  peak: 1 note sounding, first at 0 ms (record 1)\n"
      "  more than 7 notes sounding: never\n"
      "  note-ons never released: none\n"
      "  note-offs of notes not sounding: none\n"
      "\n"
      "timing against rest.mid (division 96):\n"
      "  note records compared: 2\n"
      "  records without a note event in the MIDI file: 0\n"
      "  note events of the MIDI file not in the song: 0\n"
      "  largest difference: +0.000 ms at record 1 (note-on of C4 (60) on channel 0): 0.000 "
      "ms in the MIDI file, 0 ms in the song\n"
      "  mean difference: +0.000 ms\n"
      "  end: 8000.000 ms in the MIDI file (its end of track), 8001 ms in the song: +1.000 ms\n"
      "  verdict: timing within 1.5 ms\n");
  // Against the file it was converted from, the closing record is matched
  // with the closing note-off there.
  result = sngdump(dir, {"--json", "--midi", "TRACK.MID", "TRACK.SNG"});
  EXPECT_EQ(result.status, 0) << result.err;
  const nlohmann::json doc = nlohmann::json::parse(result.out);
  // The array counts from 0 and the report from 1, so index 2 is record 3, the closing one.
  EXPECT_EQ(doc["records"][2]["restToEnd"], true);
  // Ordinary records leave the key out instead of setting it to false, so a reader of the JSON has
  // to test whether it is there.
  EXPECT_FALSE(doc["records"][1].contains("restToEnd"));
  EXPECT_EQ(doc["summary"]["restToEnd"],
            (nlohmann::json{{"record", 3}, {"units", 1667}, {"ms", 5001}}));
  EXPECT_EQ(doc["summary"]["strayNoteOffs"]["count"], 0);
  // The count rises from 2 to 3 because TRACK.MID, unlike rest.mid, holds a note-off for the
  // closing record. The song and its file then end together, which gives the difference of 0
  // below.
  EXPECT_EQ(doc["timing"]["compared"], 3);
  EXPECT_EQ(doc["timing"]["end"]["differenceMs"], 0.0);

  // A bar lasts 2 s here, so the first bar line after the note's end at 3 s is at 4 s, and 1 s of
  // the rest remains.
  EXPECT_EQ(prepareAndConvert("bar", "BAR"),
            "midiprep: end: a rest of 1.000 s kept after the last note; the song ends at 4.000 s "
            "(bar 3, beat 1), the bar line after its last note\n"
            "midiprep: wrote BAR.MID: 2 note events, retimed to 3 ms units\n");
  result = sngdump(dir, {"--summary", "--midi", "BAR.MID", "BAR.SNG"});
  EXPECT_EQ(result.status, 0) << result.err;
  // 4000 ms come to 1333 units, and 1333 - 1000 = 333 units are 999 ms, which is why the rest is
  // shown just short of the second that midiprep announced.
  EXPECT_NE(result.out.find("\n  rest to the end: 333 units, 999 ms (record 3)\n"),
            std::string::npos)
      << result.out;
  // Ended at its last note, the song loses the rest, which the verdict
  // against the original tells.
  EXPECT_EQ(prepareAndConvert("note", "NOTE"),
            "midiprep: end: no rest after the last note; the song ends at 3.000 s (bar 2, beat 3), "
            "its last note; the 5.000 s up to its end of track are left out\n"
            "midiprep: wrote NOTE.MID: 2 note events, retimed to 3 ms units\n");
  // The song now stops at 3000 ms and the original at 8000 ms. Both note records agree with the
  // original, so the message speaks of the end alone and names no record.
  result = sngdump(dir, {"--summary", "--midi", "rest.mid", "NOTE.SNG"});
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.err,
            "sngdump: NOTE.SNG: the song ends 5000.000 ms before the end of track of rest.mid "
            "(midiprep keeps the end)\n");
  // Judged by the file it was made from, the shortened song passes: the lost rest counts only
  // against the original.
  EXPECT_EQ(sngdump(dir, {"--summary", "--midi", "NOTE.MID", "NOTE.SNG"}).status, 0);
}

TEST(SngdumpRoundTrip, ReportsTheShippedExampleExactly) {
  TempDir dir;
  convertCopy(dir, fs::path(NOTEPACK_EXAMPLES) / "THEME.MID", "THEME");
  // The options come after the song here and before it in other tests, so both orders of the
  // command line are covered.
  const ProcessResult result = sngdump(dir, {"THEME.SNG", "--midi", "THEME.MID"});
  EXPECT_EQ(result.status, 3);
  // The expected report is kept as a fixture and compared byte for byte, so a change to the
  // report's wording or columns has to be made in THEME.dump too.
  EXPECT_EQ(result.out, readFile(fs::path(NOTEPACK_FIXTURES) / "THEME.dump"));
  // Converted straight, the song also loses the rest after its last note.
  EXPECT_EQ(result.err,
            "sngdump: THEME.SNG: timing off by more than 1.5 ms: -34.000 ms at record 36; the song "
            "ends 774.000 ms before the end of track of THEME.MID (midiprep keeps the end)\n");
}

TEST(SngdumpCommandLine, ExitsWithTheConventionalStatuses) {
  TempDir dir;
  writeFile(dir.path() / "BAD.SNG",
            ";;\n;; Output from NOTEPACK\n;; \n;;\n;; Input File - T.MID\n\n\nsong_T\n"
            "        DB   $00,$9a,$3C\n");
  // Good records, then a fault: the listing stops where the fault is.
  writeFile(dir.path() / "MIDWAY.SNG",
            ";;\n;; Output from NOTEPACK\n;; \n;;\n;; Input File - T.MID\n\n\nsong_T\n"
            "        DB   $00,$90,$3C,$00,$90,$40,$00,$90,$43,$80,$A6,$80,$3C,$00,$80,$40\n"
            "        DB   $00,$80,$4G\n");
  // Status 1 stands for a wrong command line and 2 for a file that cannot be read as a song.
  // Output is expected to be empty unless a case says otherwise. Several wrong command lines name
  // a missing or broken song and still end with 1, which shows that the options are checked before
  // the song is read. In MIDWAY.SNG the bytes $80,$A6 are the delay of 166 units in record 4, and
  // the five records before the fault are still listed.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
    std::string out = "";
  } cases[] = {
      {{}, 1, "sngdump: SONG.SNG is required\nTry 'sngdump --help' for more information.\n"},
      {{"--frob", "X.SNG"},
       1,
       "sngdump: unknown option --frob\n"
       "Try 'sngdump --help' for more information.\n"},
      // A slip of the keys is named, not the song that CLI11 could not place.
      {{"--svgg", "x.svg", "X.SNG"},
       1,
       "sngdump: unknown option --svgg; did you mean --svg?\n"
       "Try 'sngdump --help' for more information.\n"},
      {{"X.SNG", "Y.SNG"},
       1,
       "sngdump: The following argument was not expected: Y.SNG\n"
       "Try 'sngdump --help' for more information.\n"},
      {{"X.SNG", "--svg"},
       1,
       "sngdump: --svg: 1 required OUT.svg missing\nTry 'sngdump --help' for more information.\n"},
      {{"--svg=o.svg", "X.SNG"}, 2, "sngdump: cannot read X.SNG: No such file or directory\n"},
      {{"X.SNG"}, 2, "sngdump: cannot read X.SNG: No such file or directory\n"},
      {{"BAD.SNG"},
       2,
       "sngdump: BAD.SNG:9:20: lower-case hexadecimal digit 'a'; bytes are upper case\n",
       "song file: BAD.SNG\nconverted from: T.MID\nlabel: song_T\n\n"
       "  record     units        ms  delay  event     channel  note\n"},
      {{"MIDWAY.SNG"},
       2,
       "sngdump: MIDWAY.SNG:10:24: expected a hexadecimal digit, found 'G'\n",
       "song file: MIDWAY.SNG\nconverted from: T.MID\nlabel: song_T\n\n"
       "  record     units        ms  delay  event     channel  note\n"
       "       1         0         0      0  note-on         0    60 C4\n"
       "       2         0         0      0  note-on         0    64 E4\n"
       "       3         0         0      0  note-on         0    67 G4\n"
       "       4       166       498    166  note-off        0    60 C4\n"
       "       5       166       498      0  note-off        0    64 E4\n"},
      {{"--tolerance", "2", "BAD.SNG"},
       1,
       "sngdump: --tolerance requires --midi\nTry 'sngdump --help' for more information.\n"},
      {{"--drum-channels", "9,16", "BAD.SNG"},
       1,
       "sngdump: --drum-channels '9,16': 16 is out of range (0 to 15)\n"
       "Try 'sngdump --help' for more information.\n"},
      {{"--tolerance", "-1", "--midi", "T.MID", "BAD.SNG"},
       1,
       "sngdump: --tolerance: a number of ms, 0 or more is needed, not -1\n"
       "Try 'sngdump --help' for more information.\n"},
  };
  // Both streams are compared in full, so a case also fails when a message is printed twice or
  // lands on the other stream.
  for (const auto& c : cases) {
    const ProcessResult result = sngdump(dir, c.args);
    EXPECT_EQ(result.status, c.status) << c.err;
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out, c.out);
  }
  // Help is an ordinary success. Searching backwards from position 0 can match only at the start
  // of the text, so the comparison with 0 means that the text begins with the usage line.
  const ProcessResult help = sngdump(dir, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: sngdump [OPTIONS] SONG.SNG\n", 0), 0u);
  EXPECT_NE(help.out.find("middle C (60) as C4"), std::string::npos);
  // The spaces are part of what is checked: they hold the column in which the descriptions of the
  // options line up.
  EXPECT_NE(help.out.find("  --svg OUT.svg       draw the song as a piano roll into OUT.svg\n"),
            std::string::npos)
      << help.out;
  // A description too long for one line continues in the same column; the break after "that" is
  // part of the expected text.
  EXPECT_NE(help.out.find("  --tolerance MS      with --midi: the largest difference that\n"
                          "                      passes, in ms (default: 1.5)\n"),
            std::string::npos);
  EXPECT_NE(
      help.out.find("\nExit status: 0 done (and, with --midi, the timing within the tolerance),\n"),
      std::string::npos);
  // Only the program's name at the start is checked, so a new version number needs no change here.
  const ProcessResult version = sngdump(dir, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("sngdump ", 0), 0u);
}

// Covers two ways to hand over the wrong input: a song left behind by a conversion that failed,
// and a MIDI file that the song does not come from.
TEST(SngdumpCommandLine, RefusesTheSongOfAFailedRunAndAForeignMidiFile) {
  TempDir dir;
  // Eight notes on at once are one more than notepack takes, so it stops with status 3 in the
  // middle of the song.
  writeFile(dir.path() / "T.MID",
            asText(smf0(96, {noteOn(0, 60), noteOn(0, 61), noteOn(0, 62), noteOn(0, 63),
                             noteOn(0, 64), noteOn(0, 65), noteOn(0, 66), noteOn(0, 67)})));
  // The failure is wanted, and the test cannot go on without it: a finished T.SNG would have its
  // closing line and be read as a good song.
  ASSERT_EQ(runProcess(NOTEPACK_BINARY, {"T.MID"}, dir.path()).status, 3);
  ProcessResult result = sngdump(dir, {"T.SNG"});
  EXPECT_EQ(result.status, 2);
  // The place 10:1 is just past the last line that the failed run left. Such a song is refused for
  // its missing closing line, even though the lines that are there can be read.
  EXPECT_EQ(result.err,
            "sngdump: T.SNG:10:1: the file ends without its closing line: the conversion did not "
            "finish\n");

  // The two files have the same timing and differ only in the key, 60 against 61, so good timing
  // alone cannot make them match.
  convert(dir, "A.MID", smf0(96, {noteOn(0, 60), noteOff(96, 60), endOfTrack()}));
  writeFile(dir.path() / "B.MID", asText(smf0(96, {noteOn(0, 61), noteOff(96, 61), endOfTrack()})));
  result = sngdump(dir, {"--midi", "B.MID", "A.SNG"});
  // With no match at all the answer is status 2, the wrong file, and not 3, which is kept for a
  // comparison that did not pass.
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err,
            "sngdump: B.MID: no record of the song matches a note event of this file: not the file "
            "it was converted from\n");
  // A MIDI file that never ends is refused at its first bytes.
  result = sngdump(dir, {"--midi", "/dev/zero", "A.SNG"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "sngdump: /dev/zero: not a MIDI file: it does not start with MThd\n");
}

// A song file as the converter writes it around `bytes`: 16 to a line, then
// a closing line of fewer.
std::string songText(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Eight lines stand before the bytes, as in the songs written by hand above, and the name S.MID
  // and the label song_S are what the report shows again.
  std::string text = ";;\n;; Output from NOTEPACK\n;; \n;;\n;; Input File - S.MID\n\n\nsong_S\n";
  // The bound includes the size itself, so that a song whose bytes fill its last line gets one
  // more turn for the empty closing line. With 32 bytes the turns start at 0, 16 and 32, and the
  // last finds no byte left; with 66 bytes the turn at 64 writes the closing line of 2 bytes.
  for (std::size_t i = 0; i <= bytes.size(); i += 16) {
    text += "        DB   ";
    for (std::size_t j = i; j < i + 16 && j < bytes.size(); ++j) {
      // The upper four bits give the first digit and the lower four the second, both in upper case
      // because the reader refuses lower case. The comma goes before each byte but the first of a
      // line, so no line ends in one.
      text += std::string(j == i ? "" : ",") + "$" + kHex[bytes[j] >> 4] + kHex[bytes[j] & 15];
    }
    // True once fewer than 16 bytes are left for this turn, including none; that line is the
    // closing one, and the loop ends here.
    if (i + 16 > bytes.size()) {
      // 13 is the length of the start of the line just added: eight spaces, DB and three spaces.
      // Taking it off again leaves only the line break as the closing line.
      if (i == bytes.size()) text.resize(text.size() - 13);  // an empty closing line
      text += "\n";
      break;
    }
    text += "\n";
  }
  return text;
}

TEST(SngdumpCommandLine, RefusesOtherKindsOfFileInOneLine) {
  TempDir dir;
  // The MIDI file is copied without being converted, since the point is to give it to sngdump in
  // place of its song.
  fs::copy_file(fs::path(NOTEPACK_FIXTURES) / "TUNE.MID", dir.path() / "TUNE.MID");
  writeFile(dir.path() / "EMPTY.SNG", "");
  // The start of a program: bytes that no text file holds.
  const char program[] = {0x7F, 'E', 'L', 'F', 0x02, 0x01, 0x01, 0x00, 0x00, 0x00};
  // The length is passed because the bytes hold zeros, at which a string made from the bare
  // pointer would end.
  writeFile(dir.path() / "PROG.SNG", std::string(program, sizeof program));
  const struct {
    std::string song;
    std::string err;
  } cases[] = {
      {"TUNE.MID",
       "sngdump: TUNE.MID is a MIDI file, not a song file: convert it with notepack (midiprep "
       "first "
       "for files of format 1 or 2)\n"},
      {"EMPTY.SNG", "sngdump: EMPTY.SNG is an empty file, not a song file\n"},
      {"PROG.SNG", "sngdump: PROG.SNG is a binary file, not a song file\n"},
      // Endless input is refused at its first byte, not read into memory.
      {"/dev/zero", "sngdump: /dev/zero is a binary file, not a song file\n"},
      // A picture sizes its storage by the file: a huge one asks no more.
      {"HUGE.SNG", "sngdump: HUGE.SNG is a binary file, not a song file\n"},
  };
  // A terabyte of nothing, which takes no room on the disk.
  writeFile(dir.path() / "HUGE.SNG", "");
  // Growing the empty file fills it with zeros up to 2 to the power of 40 bytes. The 1 is widened
  // before the shift, since an int of 32 bits cannot be shifted that far.
  fs::resize_file(dir.path() / "HUGE.SNG", std::uintmax_t{1} << 40);
  for (const auto& c : cases) {
    // Each file is tried as a plain report and again with a picture asked for, and must be refused
    // with the same words both ways.
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, std::vector<std::string>{"--svg", "out.svg"}}) {
      std::vector<std::string> args = options;
      args.push_back(c.song);
      const ProcessResult result = sngdump(dir, args);
      EXPECT_EQ(result.status, 2) << c.song;
      EXPECT_EQ(result.err, c.err);
      // Not even the heading with the song's name is printed, unlike for a song that turns out
      // broken further on, such as BAD.SNG.
      EXPECT_EQ(result.out, "");
      // A refused song must not leave a picture behind, not even an empty one.
      EXPECT_FALSE(fs::exists(dir.path() / "out.svg"));
    }
  }
}

TEST(SngdumpReports, CountsFaultsAndNamesTheFirstFew) {
  // Fifteen note-ons at once on channel 2, none released, and six note-offs
  // of notes that never sounded; a seventh, the last record, is the rest to
  // the end, no fault.
  std::vector<std::uint8_t> bytes;
  // Each record is three bytes: a delay of 0, the status $92 for a note-on on channel 2, and a
  // note from 60 to 74. The sum 60 + n is an int, so it has to be turned back into a byte
  // explicitly before a braced list takes it.
  for (std::uint8_t n = 0; n < 15; ++n)
    bytes.insert(bytes.end(), {0x00, 0x92, std::uint8_t(60 + n)});
  // $83 is a note-off on channel 3, for notes that no note-on started. Each comes one unit after
  // the record before, so the song lasts 7 units, or 21 ms.
  for (std::uint8_t n = 0; n < 7; ++n)
    bytes.insert(bytes.end(), {0x01, 0x83, std::uint8_t(30 + n)});
  TempDir dir;
  writeFile(dir.path() / "S.SNG", songText(bytes));
  const ProcessResult result = sngdump(dir, {"--summary", "S.SNG"});
  EXPECT_EQ(result.status, 0) << result.err;
  // The lists stop at five while the counts go on. The note-ons at records 8 to 15 each raise the
  // number sounding above 7, hence 8 times with records 8 to 12 named. Six stray note-offs are
  // counted and not seven, because record 22 is the rest to the end.
  EXPECT_EQ(result.out,
            "song file: S.SNG\n"
            "converted from: S.MID\n"
            "label: song_S\n"
            "\n"
            "summary:\n"
            "  records: 22\n"
            "  note-ons per channel: 2: 15\n"
            "  length: 7 units, 21 ms (0:00.021)\n"
            "  rest to the end: 1 unit, 3 ms (record 22)\n"
            "  peak: 15 notes sounding, first at 0 ms (record 15)\n"
            "  more than 7 notes sounding: 8 times, the first 5:\n"
            "    at 0 ms (record 8): 8 notes\n"
            "    at 0 ms (record 9): 9 notes\n"
            "    at 0 ms (record 10): 10 notes\n"
            "    at 0 ms (record 11): 11 notes\n"
            "    at 0 ms (record 12): 12 notes\n"
            "  note-ons never released: 15 notes, the first 5:\n"
            "    C4 (60) on channel 2 from 0 ms (record 1)\n"
            "    C#4 (61) on channel 2 from 0 ms (record 2)\n"
            "    D4 (62) on channel 2 from 0 ms (record 3)\n"
            "    D#4 (63) on channel 2 from 0 ms (record 4)\n"
            "    E4 (64) on channel 2 from 0 ms (record 5)\n"
            "  note-offs of notes not sounding: 6 note-offs, the first 5:\n"
            "    F#1 (30) on channel 3 at 3 ms (record 16)\n"
            "    G1 (31) on channel 3 at 6 ms (record 17)\n"
            "    G#1 (32) on channel 3 at 9 ms (record 18)\n"
            "    A1 (33) on channel 3 at 12 ms (record 19)\n"
            "    A#1 (34) on channel 3 at 15 ms (record 20)\n");
}

// The listing's line for a record given as JSON, as the text report writes it.
std::string listingLine(const nlohmann::json& r) {
  char line[128];
  // The widths repeat the columns of the text report, so JSON and listing can be compared
  // character by character. The names fetched as temporary strings live until the call returns, so
  // their c_str pointers hold for it. No mark for a rest to the end is written, so this serves
  // songs without such a record.
  std::snprintf(line, sizeof line, "%8d %9lld %9lld %6d  %-8s  %7d  %4d %s\n",
                r.at("record").get<int>(), r.at("units").get<long long>(),
                r.at("ms").get<long long>(), r.at("delay").get<int>(),
                r.at("event").get<std::string>().c_str(), r.at("channel").get<int>(),
                r.at("note").get<int>(), r.at("name").get<std::string>().c_str());
  return line;
}

TEST(SngdumpReports, NamesDrumNotesByTheirSoundOnTheDrumChannels) {
  // A bass drum and a key without a standard sound on channel 9, and a
  // snare's key (38) on channel 3.
  TempDir dir;
  // The 48 ticks are 250 ms, which come to 83 units or 249 ms, the time at which the last record
  // is reported. Note 87 is never released, so its name can be checked in the summary as well as
  // in the listing.
  convert(dir, "KIT.MID",
          smf0(96, {noteOn(0, 36, 100, 9), noteOn(0, 38, 100, 3), noteOff(48, 36, 64, 9),
                    noteOff(0, 38, 64, 3), noteOn(0, 87, 100, 9), endOfTrack(48)}));
  // The same song is read three times: with the default drum channel 9, with channel 3 in its
  // place, and with both. The second case shows that the option replaces the default instead of
  // adding to it, as channel 9 then gets pitch names.
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> names;  // of the five records, in order
    std::string unreleased;
  } cases[] = {
      {{"KIT.SNG"},
       {"Bass Drum 1 (36)", "D2", "Bass Drum 1 (36)", "D2", "drum 87"},
       "    drum 87 on channel 9 from 249 ms (record 5)\n"},
      {{"--drum-channels", "3", "KIT.SNG"},
       {"C2", "Acoustic Snare (38)", "C2", "Acoustic Snare (38)", "D#6"},
       "    D#6 (87) on channel 9 from 249 ms (record 5)\n"},
      {{"--drum-channels", "3,9", "KIT.SNG"},
       {"Bass Drum 1 (36)", "Acoustic Snare (38)", "Bass Drum 1 (36)", "Acoustic Snare (38)",
        "drum 87"},
       "    drum 87 on channel 9 from 249 ms (record 5)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    const ProcessResult text = sngdump(dir, c.args);
    ASSERT_EQ(text.status, 0) << text.err;
    std::vector<std::string> args = c.args;
    // The JSON report gets the same options as the text report, so the two must agree on the
    // names. --json goes in front, which leaves each option next to its value.
    args.insert(args.begin(), "--json");
    const nlohmann::json json = nlohmann::json::parse(sngdump(dir, args).out);
    // The loop uses one index for both lists, so the test stops here if their lengths differ.
    ASSERT_EQ(json.at("records").size(), c.names.size());
    for (std::size_t i = 0; i < c.names.size(); ++i) {
      const nlohmann::json& r = json.at("records")[i];
      EXPECT_EQ(r.at("name"), c.names[i]) << "record " << i + 1;
      // The listing's line ends with the note's number and the same name.
      std::string tail = " ";
      // For record 1 of the first case the tail becomes " 36 Bass Drum 1 (36)" and a line break:
      // the number from its column, then the name, which for a known drum has the number in it
      // again.
      tail += std::to_string(r.at("note").get<unsigned>());
      tail += ' ';
      tail += c.names[i];
      tail += '\n';
      std::string line = "\n";
      // Seven spaces and one digit fill the record column of eight, which holds for records 1 to
      // 9; this song has five. The line break in front keeps a digit in another column from
      // matching.
      line += std::string(7, ' ');
      line += std::to_string(i + 1);
      line += ' ';
      const std::size_t at = text.out.find(line);
      ASSERT_NE(at, std::string::npos) << text.out;
      // Finds the line break that ends the record's line, steps past it, and goes back by the
      // length of the tail. Searching from at + 1 skips the break before the line, which belongs
      // to the pattern just found.
      EXPECT_EQ(text.out.substr(text.out.find('\n', at + 1) + 1 - tail.size(), tail.size()), tail);
    }
    EXPECT_NE(text.out.find("  note-ons never released: 1 note:\n" + c.unreleased),
              std::string::npos)
        << text.out;
    // The note left sounding is the last record, so the first entry of the summary's list must
    // bear the same name as the last one expected.
    const nlohmann::json hanging = json.at("summary").at("neverReleased").at("first")[0];
    EXPECT_EQ(hanging.at("name"), c.names.back());
  }
}

TEST(SngdumpReports, SummaryJsonAndStandardInputTellTheListingsStory) {
  TempDir dir;
  convertCopy(dir, fs::path(NOTEPACK_EXAMPLES) / "THEME.MID", "THEME");
  const std::string listing = sngdump(dir, {"THEME.SNG"}).out;
  // Both positions are those of the line break that makes the empty line before a part. Text cut
  // off there ends with the line above, and the summary brings its own empty line along.
  const std::size_t table = listing.find("\n  record ");
  const std::size_t summary = listing.find("\nsummary:\n");
  ASSERT_NE(summary, std::string::npos);

  const ProcessResult brief = sngdump(dir, {"--summary", "THEME.SNG"});
  EXPECT_EQ(brief.status, 0);
  // Leaving out the table must change nothing else: the heading up to the table, joined to the
  // summary, is the brief report with one empty line between them.
  EXPECT_EQ(brief.out, listing.substr(0, table) + listing.substr(summary));

  // A shell is needed for the redirection. The name "-" makes sngdump read standard input.
  const ProcessResult piped =
      runProcess("/bin/sh", {"-c", std::string(SNGDUMP_BINARY) + " - <THEME.SNG"}, dir.path());
  EXPECT_EQ(piped.status, 0) << piped.err;
  // Only the first line may differ, where "-" stands in place of the file's name, so the listing
  // is compared from its first line break on.
  EXPECT_EQ(piped.out, "song file: -" + listing.substr(listing.find('\n')));
  const ProcessResult nothing =
      runProcess("/bin/sh", {"-c", std::string(SNGDUMP_BINARY) + " - </dev/null"}, dir.path());
  EXPECT_EQ(nothing.status, 2);
  // The messages call the input "standard input", while the report's heading shows the "-" that
  // was typed.
  EXPECT_EQ(nothing.err, "sngdump: standard input is an empty file, not a song file\n");

  // The timing fails, as in the text report, but the JSON is still written out whole and can be
  // parsed.
  const ProcessResult json = sngdump(dir, {"--json", "--midi", "THEME.MID", "THEME.SNG"});
  EXPECT_EQ(json.status, 3);
  const nlohmann::json doc = nlohmann::json::parse(json.out);
  EXPECT_EQ(doc.at("song"), "THEME.SNG");
  EXPECT_EQ(doc.at("convertedFrom"), "THEME.MID");
  EXPECT_EQ(doc.at("label"), "song_THEME");
  std::string lines;
  for (const nlohmann::json& r : doc.at("records")) lines += listingLine(r);
  // From table + 1 the next line break ends the row of column titles, so first is the start of
  // record 1. The stretch up to summary takes in the line break of the last record and leaves out
  // the empty line.
  const std::size_t first = listing.find('\n', table + 1) + 1;
  EXPECT_EQ(lines, listing.substr(first, summary - first));
  const nlohmann::json& s = doc.at("summary");
  EXPECT_EQ(s.at("records"), 44);
  // The channels are keys of a JSON object and therefore strings. The 12 + 6 + 4 = 22 note-ons are
  // half of the 44 records.
  EXPECT_EQ(s.at("noteOnsPerChannel"), nlohmann::json({{"0", 12}, {"1", 6}, {"2", 4}}));
  // The two lengths must fit together at 3 ms to the unit: 4192 * 3 = 12576, as 3192 * 3 = 9576
  // for the peak below.
  EXPECT_EQ(s.at("length"), nlohmann::json({{"units", 4192}, {"ms", 12576}}));
  EXPECT_EQ(s.at("peak"), 4);
  EXPECT_EQ(s.at("peakAt"), nlohmann::json({{"record", 40}, {"units", 3192}, {"ms", 9576}}));
  // With nothing to report the entry stays, with a count of 0 and an empty list, so a reader need
  // not ask whether it is there.
  EXPECT_EQ(s.at("crowds"), nlohmann::json({{"count", 0}, {"first", nlohmann::json::array()}}));
  const nlohmann::json& t = doc.at("timing");
  EXPECT_EQ(t.at("compared"), 44);
  EXPECT_EQ(t.at("within"), false);
  EXPECT_EQ(t.at("toleranceMs"), 1.5);
  EXPECT_EQ(t.at("largest").at("record"), 36);
  EXPECT_DOUBLE_EQ(t.at("largest").at("differenceMs").get<double>(), -34.0);

  const nlohmann::json brief_json =
      nlohmann::json::parse(sngdump(dir, {"--json", "--summary", "THEME.SNG"}).out);
  EXPECT_FALSE(brief_json.contains("records"));
  // --summary takes the records away and leaves the summary itself the same as in the full
  // document.
  EXPECT_EQ(brief_json.at("summary"), s);
}

TEST(SngdumpAssembler, BytesAndLabelAgreeWithAnAssembledSong) {
  // The test is skipped, not failed, where the assembler is not installed.
  if (!haveCommand("dasm")) GTEST_SKIP() << "dasm is not installed (Debian package dasm)";
  TempDir dir;
  convertCopy(dir, fs::path(NOTEPACK_EXAMPLES) / "THEME.MID", "THEME");
  // The macro turns the DB lines of the song into the assembler's own dc.b, with {0} standing for
  // the whole list of bytes. The single byte $EE at $8000 pushes the song to $8001, so a label
  // bound to the wrong place would show.
  writeFile(dir.path() / "main.asm",
            "\tprocessor 6502\n"
            "\tMAC DB\n"
            "\tdc.b {0}\n"
            "\tENDM\n"
            "\torg $8000\n"
            "\tdc.b $EE\n"
            "\tinclude \"THEME.SNG\"\n");
  // -f3 writes the bare bytes without a load address in front, so the result can be compared
  // directly; -s writes the table of symbols that is searched below.
  const ProcessResult assembled =
      runProcess("/bin/sh", {"-c", "dasm main.asm -f3 -osong.bin -ssong.sym"}, dir.path());
  ASSERT_EQ(assembled.status, 0) << assembled.out << assembled.err;

  // The song is read with the reader's own function, not through the program, because the records
  // themselves are needed to build the bytes again.
  const std::vector<sngdump::Record> records =
      sngdump::readSongText(readFile(dir.path() / "THEME.SNG")).records;
  // The records, encoded again, are the bytes that the assembler laid down.
  std::string expected = "\xEE";
  for (const sngdump::Record& r : records) {
    // A delay takes as many bytes as count says, so records differ in length; status and note
    // follow with one byte each.
    const DelayBytes delay = encodeDelay(r.delay);
    for (int i = 0; i < delay.count; ++i) expected += static_cast<char>(delay.bytes[i]);
    expected += static_cast<char>(r.status);
    expected += static_cast<char>(r.note);
  }
  EXPECT_EQ(records.size(), 44u);
  // Equality over the whole file shows that the reader lost, added or changed no byte, and that
  // the assembler laid down nothing after the song.
  EXPECT_EQ(readFile(dir.path() / "song.bin"), expected);
  const std::string symbols = readFile(dir.path() / "song.sym");
  // The label must have the address $8000 + 1, right after the leading byte, so it points at the
  // first delay of the song.
  EXPECT_NE(symbols.find("song_THEME               8001"), std::string::npos) << symbols;
}

}  // namespace
}  // namespace notepack::testing
