// The sngdump promises: every seed and every kept finding keeps them, and the
// judge does catch a run that breaks one.
#include "sngdump_invariants.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "findings.hpp"
#include "process.hpp"

namespace notepack::fuzz {
namespace {

namespace fs = std::filesystem;

// All cases share one directory, so this also shows that a run is not disturbed by the files of
// the one before.
TEST(SngdumpFuzzRegressions, EverySeedAndFindingKeepsThePromises) {
  testing::TempDir dir;
  std::set<int> statuses;
  for (const auto& [name, c] : sngdumpSeeds()) {
    // A seed has to survive being joined to bytes and split again, or a case stored as bytes would
    // not be the case tested here. These are ASSERTs, as judging a case that did not survive would
    // mean little.
    const SngdumpCase back = splitSngdumpInput(joinSngdumpInput(c));
    ASSERT_EQ(back.options, c.options) << name;
    ASSERT_EQ(back.song, c.song) << name;
    ASSERT_EQ(back.midi, c.midi) << name;
    const SngdumpOutcome outcome = runSngdumpCase(c, dir.path());
    EXPECT_EQ(judgeSngdumpRun(c, outcome), "") << name << "\n" << outcome.err;
    statuses.insert(outcome.status);
  }
  // The seeds reach every status the tool promises.
  EXPECT_EQ(statuses, (std::set<int>{0, 2, 3}));
  const fs::path findings = fs::path(NOTEPACK_FUZZ_REGRESSIONS) / "sngdump";
  ASSERT_TRUE(fs::is_directory(findings));
  for (const auto& [path, bytes] : readFindings(findings)) {
    // A finding is stored as the raw bytes given to the fuzzer, so it is split in the same way
    // before it runs.
    const SngdumpCase c = splitSngdumpInput(bytes);
    EXPECT_EQ(judgeSngdumpRun(c, runSngdumpCase(c, dir.path())), "") << path;
  }
}

// The tool is not run here. The outcomes are written by hand, each with one thing wrong, so that
// the judge is tested apart from the tool's behaviour.
TEST(SngdumpFuzzRegressions, TheJudgeCatchesBrokenPromises) {
  const std::string head =
      ";;\n;; Output from NOTEPACK\n;; \n;;\n;; Input File - S.MID\n\n\nsong_S\n";
  // Two records in six bytes: a note-on after delay 0 and its note-off after delay 1. One short
  // data line also serves as the closing line.
  const SngdumpCase good{0, head + "        DB   $00,$90,$3C,$01,$80,$3C\n", ""};
  SngdumpOutcome fine;
  fine.status = 0;
  // The judge looks only for the line "summary:" followed by "  records: 2", so the rest of the
  // report can be filler. Something must come before "summary:", because the search includes the
  // line end in front of it.
  fine.out = "song file: SONG.SNG\n...\nsummary:\n  records: 2\n  note-ons per channel: 0: 1\n";
  EXPECT_EQ(judgeSngdumpRun(good, fine), "");

  const struct {
    std::string what;
    SngdumpCase c;
    int status;
    std::string out;
    std::string broken;
  } cases[] = {
      {"usage status", good, 1, fine.out, "exit status 1"},
      {"success on a song with lower-case digits",
       {0, head + "        DB   $00,$90,$3c,$01,$80,$3C\n", ""},
       0,
       fine.out,
       "status 0 for a song that is not well formed: lower-case hexadecimal digit 'c'; bytes "
       "are upper case"},
      {"success on a song split as the converter never does",
       {0, head + "        DB   $00,$90,$3C\n        DB   $01,$80,$3C\n", ""},
       0,
       fine.out,
       "status 0 for a song that is not well formed: text after the closing line (a data line "
       "of fewer than 16 bytes ends the data)"},
      {"a miscounted summary", good, 0, "summary:\n  records: 3\n",
       "the summary miscounts the records"},
      {"a verdict without --midi", good, 3, fine.out, "timing verdict without --midi"},
      {"a pass that says it failed",
       {kWithMidi, good.song, ""},
       0,
       fine.out + "  verdict: timing off by more than 1.5 ms\n",
       "the verdict disagrees with the status"},
  };
  // Standard error stays empty and no picture is set, which suits these cases: none of them asks
  // for a picture, and each is decided before a message would be looked for.
  for (const auto& c : cases) {
    SngdumpOutcome outcome;
    outcome.status = c.status;
    outcome.out = c.out;
    EXPECT_EQ(judgeSngdumpRun(c.c, outcome), c.broken) << c.what;
  }
  // Status and report are in order here, so the extra file alone is the reason.
  SngdumpOutcome leftover = fine;
  leftover.otherFiles = {".OUT.svg.a1b2c3"};
  EXPECT_EQ(judgeSngdumpRun(good, leftover), "a file left behind: .OUT.svg.a1b2c3");
  // The message has the right start, which leaves the picture as the only thing wrong. The empty
  // song plays no part, since a failed run is judged without reading it.
  SngdumpOutcome failedPicture;
  failedPicture.status = 2;
  failedPicture.err = "sngdump: SONG.SNG:9:1: bad\n";
  failedPicture.svgWritten = true;
  EXPECT_EQ(judgeSngdumpRun({kWithSvg, "", ""}, failedPicture),
            "a picture written by a run that failed");
}

// A second output that cannot be made: the run that replaced the picture
// anyway, or removed it, or passed for success, is caught.
TEST(SngdumpFuzzRegressions, TheJudgeCatchesAnOutputReplacedByAFailedRun) {
  // An empty song is enough, as the judge decides a kFailingSecond case before it comes to the
  // song.
  const SngdumpCase c{kFailingSecond, "", ""};
  // The folder /w stands for no real directory; the judge compares only from "/nodir/" onward.
  const std::string failure = "sngdump: cannot write /w/nodir/OUT.wav: No such file or directory\n";
  // Must equal the judge's own kOlderPicture character for character. That constant is local to
  // its source file, so the text is repeated here and the two have to be changed together.
  const std::string older = "<svg>an older picture</svg>\n";
  // Each outcome is listed in the order status, output, errors, picture written, picture, other
  // files. In "success" the older picture is intact, yet the status is what gets reported, because
  // it is checked first.
  const struct {
    std::string what;
    SngdumpOutcome outcome;
    std::string broken;
  } cases[] = {
      {"kept", {2, "", failure, true, older, {}}, ""},
      {"replaced",
       {2, "", failure, true, "<svg>new</svg>\n", {}},
       "the older picture replaced or removed"},
      {"removed", {2, "", failure, false, "", {}}, "the older picture replaced or removed"},
      {"success", {0, "", "", true, older, {}}, "status 0 with a sound file not made"},
      {"another failure",
       {2, "", "sngdump: SONG.SNG:1:1: no\n", true, older, {}},
       "a failure that does not name the sound file"},
  };
  for (const auto& k : cases) EXPECT_EQ(judgeSngdumpRun(c, k.outcome), k.broken) << k.what;
}

}  // namespace
}  // namespace notepack::fuzz
