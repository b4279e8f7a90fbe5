// sngdump end to end: songs converted by the real notepack, read back by the
// built sngdump, with its whole report compared; malformed song files; the
// picture through a real SVG renderer; the bytes through a real assembler.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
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
  writeFile(dir.path() / name, asText(midi));
  const ProcessResult result = runProcess(NOTEPACK_BINARY, {name}, dir.path());
  ASSERT_EQ(result.status, 0) << result.out;
}

// Copies a shipped MIDI file into `dir` as NAME.MID and converts it there.
void convertCopy(const TempDir& dir, const fs::path& source, const std::string& name) {
  fs::copy_file(source, dir.path() / (name + ".MID"));
  ASSERT_EQ(runProcess(NOTEPACK_BINARY, {name + ".MID"}, dir.path()).status, 0);
}

ProcessResult sngdump(const TempDir& dir, const std::vector<std::string>& args) {
  return runProcess(SNGDUMP_BINARY, args, dir.path());
}

TEST(SngdumpRoundTrip, ReportsTheWorkedExample) {
  TempDir dir;
  convertCopy(dir, fs::path(NOTEPACK_FIXTURES) / "TUNE.MID", "TUNE");
  const ProcessResult result = sngdump(dir, {"--midi", "TUNE.MID", "TUNE.SNG"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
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
            "  mean difference: -1.000 ms\n");
}

TEST(SngdumpRoundTrip, ShowsWhatTheConvertersCountMisses) {
  // A stray note-off first lets notepack take eight note-ons, which the driver
  // then has to play at once; the last note is never released.
  TempDir dir;
  convert(dir, "T.MID",
          smf0(96, {noteOff(0, 40), noteOn(0, 60), noteOn(0, 62), noteOn(0, 64), noteOn(0, 65),
                    noteOn(0, 67), noteOn(0, 69), noteOn(0, 71), noteOn(0, 72, 100, 9),
                    noteOff(192, 60), noteOff(0, 62), noteOff(0, 64), noteOff(0, 65),
                    noteOff(0, 67), noteOff(0, 69), noteOff(0, 71), endOfTrack()}));
  const ProcessResult result = sngdump(dir, {"T.SNG"});
  EXPECT_EQ(result.status, 0);
  const std::string summary = result.out.substr(result.out.find("\nsummary:\n"));
  EXPECT_EQ(summary,
            "\nsummary:\n"
            "  records: 16\n"
            "  note-ons per channel: 0: 7, 9: 1\n"
            "  length: 333 units, 999 ms (0:00.999)\n"
            "  peak: 8 notes sounding, first at 0 ms (record 9)\n"
            "  more than 7 notes sounding:\n"
            "    at 0 ms (record 9): 8 notes\n"
            "  note-ons never released:\n"
            "    C5 (72) on channel 9 from 0 ms (record 9)\n"
            "  note-offs of notes not sounding:\n"
            "    E2 (40) on channel 0 at 0 ms (record 1)\n");
  EXPECT_NE(result.out.find("      10       333       999    333  note-off        0    60 C4\n"),
            std::string::npos)
      << result.out;
}

TEST(SngdumpRoundTrip, ReportsTheShippedExampleExactly) {
  TempDir dir;
  convertCopy(dir, fs::path(NOTEPACK_EXAMPLES) / "THEME.MID", "THEME");
  const ProcessResult result = sngdump(dir, {"THEME.SNG", "--midi", "THEME.MID"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, readFile(fs::path(NOTEPACK_FIXTURES) / "THEME.dump"));
}

TEST(SngdumpCommandLine, ExitsWithTheConventionalStatuses) {
  TempDir dir;
  writeFile(dir.path() / "BAD.SNG",
            ";;\n;; Output from NOTEPACK\n;; \n;;\n;; Input File - T.MID\n\n\nsong_T\n"
            "        DB   $00,$9a,$3C\n");
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{}, 1, "sngdump: SONG.SNG is required\nTry 'sngdump --help' for more information.\n"},
      {{"--frob", "X.SNG"},
       1,
       "sngdump: The following argument was not expected: --frob\n"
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
       "sngdump: BAD.SNG:9:20: lower-case hexadecimal digit 'a'; bytes are upper case\n"},
  };
  for (const auto& c : cases) {
    const ProcessResult result = sngdump(dir, c.args);
    EXPECT_EQ(result.status, c.status) << c.err;
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out, "");
  }
  const ProcessResult help = sngdump(dir, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: sngdump [OPTIONS] SONG.SNG\n", 0), 0u);
  EXPECT_NE(help.out.find("middle C (60) as C4"), std::string::npos);
  EXPECT_NE(help.out.find("  --svg OUT.svg       also draw the song as a piano roll into OUT.svg\n"),
            std::string::npos)
      << help.out;
  EXPECT_NE(help.out.find("\nExit status: 0 done, 1 bad usage, 2 "), std::string::npos);
  const ProcessResult version = sngdump(dir, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("sngdump ", 0), 0u);
}

TEST(SngdumpCommandLine, RefusesTheSongOfAFailedRunAndAForeignMidiFile) {
  TempDir dir;
  writeFile(dir.path() / "T.MID",
            asText(smf0(96, {noteOn(0, 60), noteOn(0, 61), noteOn(0, 62), noteOn(0, 63),
                             noteOn(0, 64), noteOn(0, 65), noteOn(0, 66), noteOn(0, 67)})));
  ASSERT_EQ(runProcess(NOTEPACK_BINARY, {"T.MID"}, dir.path()).status, 3);
  ProcessResult result = sngdump(dir, {"T.SNG"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err,
            "sngdump: T.SNG:10:1: the file ends without its closing line: the conversion did not "
            "finish\n");

  convert(dir, "A.MID", smf0(96, {noteOn(0, 60), noteOff(96, 60), endOfTrack()}));
  writeFile(dir.path() / "B.MID", asText(smf0(96, {noteOn(0, 61), noteOff(96, 61), endOfTrack()})));
  result = sngdump(dir, {"--midi", "B.MID", "A.SNG"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err,
            "sngdump: B.MID: no record of the song matches a note event of this file: not the file "
            "it was converted from\n");
}

TEST(SngdumpAssembler, BytesAndLabelAgreeWithAnAssembledSong) {
  if (!haveCommand("dasm")) GTEST_SKIP() << "dasm is not installed (Debian package dasm)";
  TempDir dir;
  convertCopy(dir, fs::path(NOTEPACK_EXAMPLES) / "THEME.MID", "THEME");
  writeFile(dir.path() / "main.asm",
            "\tprocessor 6502\n"
            "\tMAC DB\n"
            "\tdc.b {0}\n"
            "\tENDM\n"
            "\torg $8000\n"
            "\tdc.b $EE\n"
            "\tinclude \"THEME.SNG\"\n");
  const ProcessResult assembled =
      runProcess("/bin/sh", {"-c", "dasm main.asm -f3 -osong.bin -ssong.sym"}, dir.path());
  ASSERT_EQ(assembled.status, 0) << assembled.out << assembled.err;

  const sngdump::Song song = sngdump::readSong(readFile(dir.path() / "THEME.SNG"));
  const std::vector<sngdump::Record> records = sngdump::decodeRecords(song);
  // The records, encoded again, are the bytes that the assembler laid down.
  std::string expected = "\xEE";
  for (const sngdump::Record& r : records) {
    const DelayBytes delay = encodeDelay(r.delay);
    for (int i = 0; i < delay.count; ++i) expected += static_cast<char>(delay.bytes[i]);
    expected += static_cast<char>(r.status);
    expected += static_cast<char>(r.note);
  }
  EXPECT_EQ(records.size(), 44u);
  EXPECT_EQ(readFile(dir.path() / "song.bin"), expected);
  const std::string symbols = readFile(dir.path() / "song.sym");
  EXPECT_NE(symbols.find("song_THEME               8001"), std::string::npos) << symbols;
}

}  // namespace
}  // namespace notepack::testing
