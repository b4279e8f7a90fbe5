// The midiprep promises: every seed and every kept finding keeps them, and
// the judge does catch a run that breaks one.
#include "midiprep_invariants.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "findings.hpp"
#include "midi_build.hpp"
#include "process.hpp"

namespace notepack::fuzz {
namespace {

namespace fs = std::filesystem;
using namespace notepack::testing;  // the builders

// The seeds share one directory: runMidiprepCase rewrites IN.MID and removes OUT.MID before each
// run, but leaves other files alone, so a stray file from one case would also be reported for the
// cases after it.
TEST(MidiprepFuzzRegressions, EverySeedAndFindingKeepsThePromises) {
  TempDir dir;
  std::set<int> statuses;
  for (const auto& [name, c] : midiprepSeeds()) {
    // The options travel as a single byte. kEnd, 128, is its top bit, so a seed using a further
    // option of 256 would lose it here and fail the comparison below.
    const MidiprepCase back = splitMidiprepInput(joinMidiprepInput(c));
    ASSERT_EQ(back.options, c.options) << name;
    ASSERT_EQ(back.midi, c.midi) << name;
    const MidiprepOutcome outcome = runMidiprepCase(c, dir.path());
    EXPECT_EQ(judgeMidiprepRun(c, outcome), "") << name << "\n" << outcome.err;
    statuses.insert(outcome.status);
  }
  // Both outcomes have to occur among the seeds, or one half of the judge would go unexercised by
  // real runs.
  EXPECT_EQ(statuses, (std::set<int>{0, 2}));
  const fs::path findings = fs::path(NOTEPACK_FUZZ_REGRESSIONS) / "midiprep";
  ASSERT_TRUE(fs::is_directory(findings));
  for (const auto& [path, bytes] : readFindings(findings)) {
    // A finding is the fuzzer's raw input: its first byte gives the options and the rest is the
    // MIDI file.
    const MidiprepCase c = splitMidiprepInput(bytes);
    EXPECT_EQ(judgeMidiprepRun(c, runMidiprepCase(c, dir.path())), "") << path;
  }
}

// No midiprep run happens here. The outcomes are built by hand, though the judge still parses and
// converts the files in them.
TEST(MidiprepFuzzRegressions, TheJudgeCatchesBrokenPromises) {
  const Bytes input = smf0(96, {noteOn(0, 60), noteOff(96, 60), endOfTrack()});
  const MidiprepCase c{0, asText(input)};
  // What midiprep writes for it: 96 ticks at 0.5 s a quarter are 167 units.
  const auto file = [](std::uint32_t units, const Bytes& second) {
    // The empty event writes only the delta-time, and `second` supplies the bytes after it. That
    // lets a case leave out the status byte: {60, 0} reads as a note-on of velocity 0 in running
    // status, one byte shorter than plainLength counts.
    return asText(
        join({header(0, 1, 1),
              track(join({retimedTempo(), noteOn(0, 60), event(units, {}), second, endOfTrack()})),
              preparedMark()}));
  };
  // With options 0 this outcome passes through every stage of the judge, down to the comparison of
  // records. Most cases below alter one thing in it.
  MidiprepOutcome fine;
  fine.status = 0;
  fine.written = true;
  fine.file = file(167, {0x80, 60, 64});
  fine.err = "midiprep: wrote OUT.MID: 2 note events, retimed to 3 ms units\n";
  EXPECT_EQ(judgeMidiprepRun(c, fine), "");

  MidiprepOutcome failed;
  failed.status = 2;
  failed.err = "midiprep: IN.MID: not a MIDI file: it does not start with MThd\n";
  EXPECT_EQ(judgeMidiprepRun(c, failed), "");

  // The judge returns the first broken promise it meets, so a row must keep those checked earlier.
  // The long report has 21 empty lines and the message, 22 in all against a limit of 20, and is
  // caught before the failure's message is looked at.
  const struct {
    std::string what;
    MidiprepOutcome outcome;
    std::string broken;
  } cases[] = {
      {"usage status", {1, "", failed.err, false, "", {}}, "exit status 1"},
      {"a file left behind",
       {0, "", fine.err, true, fine.file, {".OUT.MID.x1"}},
       "a file left behind: .OUT.MID.x1"},
      {"a file written by a failed run",
       {2, "", failed.err, true, fine.file, {}},
       "a file written by a run that failed"},
      {"a failure not told", {2, "", "", false, "", {}}, "a failure without its message"},
      {"a long report",
       {2, "", std::string(21, '\n') + failed.err, false, "", {}},
       "a report of 22 lines"},
      {"no mark after the track",
       {0, "", fine.err, true, fine.file.substr(0, fine.file.size() - preparedMark().size()), {}},
       "the written file does not end with midiprep's mark"},
      {"running status in the file",
       {0, "", fine.err, true, file(167, {60, 0}), {}},
       "the written file has running status or padded delta-times"},
      {"a record a unit late",
       {0, "", fine.err, true, file(168, {0x80, 60, 64}), {}},
       "record 2 is 128/60 at 168, the note event 128/60 at 167"},
      {"a crowd written without --allow-overflow",
       {0,
        "",
        "midiprep: IN.MID: 8 notes sounding at 0.000 s (bar 1, beat 1): C4\n",
        true,
        fine.file,
        {}},
       "a file written where more than 7 notes sound"},
      // 96 ticks hold 97 bars at the most, of a tick each.
      {"an end in a bar that wrapped below zero",
       {0,
        "",
        "midiprep: end: no rest after the last note; the song ends at 0.500 s (bar "
        "64051194700380389, beat 2.67), its end of track\n" +
            fine.err,
        true,
        fine.file,
        {}},
       "the song's end told in bar 64051194700380389, beyond its last"},
  };
  for (const auto& k : cases) EXPECT_EQ(judgeMidiprepRun(c, k.outcome), k.broken) << k.what;
}

// A second output that cannot be made: the run that replaced OUT.MID
// anyway, or removed it, or passed for success, is caught.
TEST(MidiprepFuzzRegressions, TheJudgeCatchesAnOutputReplacedByAFailedRun) {
  // The MIDI text can stay empty, because the judge returns from its kFailingSecond branch before
  // it reads the input.
  const MidiprepCase c{kFailingSecond, ""};
  const std::string failure = "midiprep: cannot write /w/nodir/r.tsv: No such file or directory\n";
  // Must match olderPrepared() in midiprep_invariants.cpp byte for byte, or the "kept" row fails.
  const std::string older = asText(prepared0(96, {noteOn(0, 72), noteOff(96, 72), endOfTrack()}));
  const struct {
    std::string what;
    MidiprepOutcome outcome;
    // Empty when the judge should find nothing wrong. Status is checked first, then the older
    // file, then the message, which is why "another failure" keeps the file intact.
    std::string broken;
  } cases[] = {
      {"kept", {2, "", failure, true, older, {}}, ""},
      {"replaced", {2, "", failure, true, older + "x", {}}, "the older file replaced or removed"},
      {"removed", {2, "", failure, false, "", {}}, "the older file replaced or removed"},
      {"success", {0, "", "", true, older, {}}, "status 0 with a report not made"},
      {"another failure",
       {2, "", "midiprep: IN.MID: not a MIDI file\n", true, older, {}},
       "a failure that does not name the report"},
  };
  for (const auto& k : cases) EXPECT_EQ(judgeMidiprepRun(c, k.outcome), k.broken) << k.what;
}

}  // namespace
}  // namespace notepack::fuzz
