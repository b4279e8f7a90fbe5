// midiprep end to end: files that sequencers and abc2midi write, taken
// through midiprep, notepack and sngdump --midi against the original file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e_case.hpp"
#include "midi_build.hpp"
#include "process.hpp"

namespace notepack::testing {
namespace {

namespace fs = std::filesystem;

bool haveAbc2midi() {
  return std::system("command -v abc2midi >/dev/null 2>&1") == 0;
}

// What sngdump --midi says of a song against its original MIDI file.
struct Timing {
  double largest = 1e9;
  std::string report;
};

// midiprep ORIGINAL -> P.MID, notepack P.MID -> P.SNG, sngdump --midi ORIGINAL P.SNG,
// whose verdict must be `verdict`; and the song judged against P.MID, the
// file that notepack converted, which a retimed song matches exactly.
Timing pipeline(const TempDir& dir, const std::string& original,
                const std::vector<std::string>& options = {}, int verdict = 0) {
  std::vector<std::string> args = options;
  args.push_back(original);
  args.push_back("P.MID");
  const ProcessResult prep = runProcess(MIDIPREP_BINARY, args, dir.path());
  EXPECT_EQ(prep.status, 0) << prep.err;
  const ProcessResult convert = runProcess(NOTEPACK_BINARY, {"P.MID"}, dir.path());
  EXPECT_EQ(convert.status, 0) << convert.out;
  const ProcessResult dump = runProcess(SNGDUMP_BINARY, {"--midi", original, "P.SNG"}, dir.path());
  EXPECT_EQ(dump.status, verdict) << dump.err;
  const ProcessResult prepared =
      runProcess(SNGDUMP_BINARY, {"--summary", "--midi", "P.MID", "P.SNG"}, dir.path());
  EXPECT_EQ(prepared.status, verdict) << prepared.err;
  if (verdict == 0) {
    EXPECT_NE(prepared.out.find("  largest difference: +0.000 ms"), std::string::npos)
        << prepared.out;
    EXPECT_NE(prepared.out.find("\n  verdict: timing within 1.5 ms\n"), std::string::npos)
        << prepared.out;
  }
  Timing timing;
  timing.report = dump.out.substr(dump.out.find("timing against"));
  const std::size_t at = timing.report.find("largest difference: ");
  if (at != std::string::npos) timing.largest = std::stod(timing.report.substr(at + 20));
  EXPECT_NE(timing.report.find("records without a note event in the MIDI file: 0\n"),
            std::string::npos)
      << timing.report;
  EXPECT_NE(timing.report.find("note events of the MIDI file not in the song: 0\n"),
            std::string::npos)
      << timing.report;
  return timing;
}

void abc2midi(const TempDir& dir, const std::string& abc) {
  writeFile(dir.path() / "tune.abc", abc);
  const ProcessResult result =
      runProcess("/bin/sh", {"-c", "abc2midi tune.abc -o tune.mid"}, dir.path());
  ASSERT_EQ(result.status, 0) << result.out << result.err;
}

const std::string kTwoVoices =
    "X:1\nT:Two Voices\nM:3/4\nL:1/8\nQ:1/4=132\nK:D\n"
    "V:1\n%%MIDI program 73\n|:d2 fe dc|B2 A4|d2 fe dc|e6:|\n"
    "V:2\n%%MIDI program 32\n|:D,6|G,6|D,6|A,,6:|\n";

TEST(MidiprepPipeline, TunesFromAbc2midiLandWithinHalfAUnit) {
  if (!haveAbc2midi()) GTEST_SKIP() << "abc2midi is not installed (Debian package abcmidi)";
  const std::string tunes[] = {
      kTwoVoices,
      "X:2\nT:Morning Air\nM:6/8\nL:1/8\nQ:3/8=100\nK:G\n"
      "|:GAB dBG|c2e d2B|cBA BAG|A3 D3|GAB dBG|c2e dBG|AGF GFE|D3 G3:|\n",
      "X:3\nT:Changes\nM:4/4\nL:1/8\nQ:1/4=90\nK:C\nCDEF GABc|Q:1/4=140\ncBAG FEDC|"
      "Q:1/4=63\n(3CEG (3ceg c4|]\n",
  };
  for (const std::string& abc : tunes) {
    TempDir dir;
    abc2midi(dir, abc);
    const Timing timing = pipeline(dir, "tune.mid");
    EXPECT_LE(std::fabs(timing.largest), 1.5) << abc << timing.report;
  }
}

TEST(MidiprepPipeline, DirectConversionOfASequencerFileFailsOrDrifts) {
  if (!haveAbc2midi()) GTEST_SKIP() << "abc2midi is not installed (Debian package abcmidi)";
  TempDir dir;
  abc2midi(dir, kTwoVoices);
  const ProcessResult direct = runProcess(NOTEPACK_BINARY, {"tune.mid"}, dir.path());
  EXPECT_EQ(direct.status, 3);
  EXPECT_NE(direct.out.find("Error: MIDI file is not format 0!\n"), std::string::npos);
  // Kept ticks convert, but every delay is truncated: the song drifts.
  const Timing kept = pipeline(dir, "tune.mid", {"--keep-time"}, 3);
  EXPECT_GT(std::fabs(kept.largest), 10.0) << kept.report;
}

// A format 1 file as sequencers write it: running status, sysex, controllers,
// pitch bend, velocity-0 note-ons and tempo changes.
Bytes sequencerFile() {
  Bytes notes;
  const std::uint8_t scale[] = {60, 62, 64, 65, 67, 69, 71, 72};
  notes = join({event(0, {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7}), event(0, {0xB0, 7, 100}),
                event(0, {0xC0, 19}), event(0, {0xE0, 0x00, 0x40})});
  for (std::uint8_t i = 0; i < 8; ++i) {
    // Each note-on after the first is in the running status of the
    // velocity-0 note-on before it; the second controller runs on the first.
    notes = join({notes, i == 0 ? event(0, {0x90, scale[i], 90}) : event(17, {scale[i], 90}),
                  event(50, {0xB0, 1, i}), event(50, {1, static_cast<std::uint8_t>(i + 1)}),
                  event(0, {0xE0, i, 0x40}), event(83, {0x90, scale[i], 0})});
  }
  notes = join({notes, endOfTrack()});
  const Bytes tempos = join({tempo(0, 500000), meta(0, 0x58, {4, 2, 24, 8}), tempo(700, 437500),
                             tempo(500, 666667), endOfTrack()});
  return join({header(1, 2, 192), track(tempos), track(notes)});
}

TEST(MidiprepPipeline, ByteBuiltSequencerFilesLandWithinHalfAUnit) {
  TempDir dir;
  writeFile(dir.path() / "seq.mid", asText(sequencerFile()));
  const Timing timing = pipeline(dir, "seq.mid");
  EXPECT_LE(std::fabs(timing.largest), 1.5) << timing.report;
}

TEST(MidiprepCommandLine, ExitsWithTheConventionalStatuses) {
  TempDir dir;
  writeFile(dir.path() / "seq.mid", asText(sequencerFile()));
  writeFile(dir.path() / "bad.mid", "RIFF");
  writeFile(
      dir.path() / "chord.mid",
      asText(smf0(96, {noteOn(0, 60), noteOn(0, 62), noteOn(0, 64), noteOn(0, 65), noteOn(0, 67),
                       noteOn(0, 69), noteOn(0, 71), noteOn(0, 72), endOfTrack(96)})));
  writeFile(dir.path() / "gap.mid",
            asText(smf0(96, {noteOn(0, 60), noteOff(20000, 60), endOfTrack()})));
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"seq.mid"},
       1,
       "midiprep: OUT.MID is required\nTry 'midiprep --help' for more information.\n"},
      {{"--fast", "seq.mid", "o.mid"},
       1,
       "midiprep: The following argument was not expected: --fast\n"
       "Try 'midiprep --help' for more information.\n"},
      {{"seq.mid", "o.mid", "p.mid"},
       1,
       "midiprep: The following argument was not expected: p.mid\n"
       "Try 'midiprep --help' for more information.\n"},
      {{"--keep-time", "seq.mid", "o.mid", "--retime"},
       1,
       "midiprep: --retime excludes --keep-time\nTry 'midiprep --help' for more information.\n"},
      {{"seq.mid", "seq.mid"},
       2,
       "midiprep: cannot write seq.mid: it is the same file as the input seq.mid; nothing "
       "written\n"},
      {{"bad.mid", "o.mid"},
       2,
       "midiprep: bad.mid: not a MIDI file: it does not start with MThd\n"},
      {{"none.mid", "o.mid"}, 2, "midiprep: cannot read none.mid: No such file or directory\n"},
      {{"gap.mid", "o.mid"},
       2,
       "midiprep: gap.mid: track 1, offset 26, at 104.167 s (bar 53, beat 1.33): 34722 units "
       "since the previous note; a song file holds at most 32767\n"},
      {{"chord.mid", "o.mid"},
       2,
       "midiprep: chord.mid: 8 notes sounding at 0.000 s (bar 1, beat 1): C4 D4 E4 F4 G4 A4 B4 "
       "C5\n"
       "midiprep: dropped: nothing\n"
       "midiprep: peak polyphony: 8\n"
       "midiprep: more than 7 notes sound at once; nothing written (--allow-overflow writes "
       "anyway)\n"},
      {{"--allow-overflow", "chord.mid", "o.mid"},
       0,
       "midiprep: chord.mid: 8 notes sounding at 0.000 s (bar 1, beat 1): C4 D4 E4 F4 G4 A4 B4 "
       "C5\n"
       "midiprep: dropped: nothing\n"
       "midiprep: peak polyphony: 8\n"
       "midiprep: wrote o.mid: 8 note events, retimed to 3 ms units\n"},
      {{"seq.mid", "seq0.mid"},
       0,
       "midiprep: dropped: 17 controller, 9 pitch bend, 1 program change, 1 system exclusive, 3 "
       "tempo (folded into the timing)\n"
       "midiprep: peak polyphony: 1\n"
       "midiprep: wrote seq0.mid: 16 note events, retimed to 3 ms units\n"},
  };
  for (const auto& c : cases) {
    const ProcessResult result = runProcess(MIDIPREP_BINARY, c.args, dir.path());
    EXPECT_EQ(result.status, c.status) << c.err;
    EXPECT_EQ(result.err, c.err);
  }
  EXPECT_FALSE(fs::exists(dir.path() / "none.mid"));
  EXPECT_EQ(readFile(dir.path() / "seq.mid"), asText(sequencerFile()));
  const ProcessResult help = runProcess(MIDIPREP_BINARY, {"--help"}, dir.path());
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: midiprep [OPTIONS] IN.MID [OUT.MID]\n", 0), 0u);
  EXPECT_NE(help.out.find("  --keep-time         keep the ticks"), std::string::npos) << help.out;
}

}  // namespace
}  // namespace notepack::testing
