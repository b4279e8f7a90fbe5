// What the companion tools write never costs the user a file: an output that
// is an input is refused, a run that fails or is killed leaves the old output
// as it was and no temporary file, devices are written in place, and a
// stream that refuses the text fails the run. Every file in the directory is
// compared before and after.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "e2e_case.hpp"
#include "midi_build.hpp"
#include "process.hpp"

namespace notepack::testing {
namespace {

namespace fs = std::filesystem;

// Only the bits below the file type are returned, so a result can be compared with a plain octal
// mode. A failed stat is reported with the path, and the zeroed struct then gives 0.
mode_t modeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// A case lists only what differs from the common start: anything not named in `changed` must come
// out of the run exactly as it went in.
struct SafetyCase {
  std::string name;
  std::string program;
  std::function<void(const fs::path&)> setUp;  // beyond the common files
  std::vector<std::string> args;
  int status;
  std::string err;
  std::map<std::string, std::string> changed;  // files whose bytes change
  bool listing;  // whether standard output holds sngdump's whole listing
};

// GoogleTest finds this by argument-dependent lookup and prints the name of a failing case;
// without it, the struct would be shown as raw bytes.
void PrintTo(const SafetyCase& c, std::ostream* os) {
  *os << c.name;
}

// Begins as an SVG picture does, since sngdump refuses to replace a file that is none, as the case
// with TUNE.MID in the wrong place shows. Its text differs from any real piano roll, so a replaced
// picture is noticed.
const std::string kOldSvg = "<svg>an older picture</svg>\n";
// midiprep's line on the end of the worked example, which ends with its note.
constexpr const char* kTuneEnd =
    "midiprep: end: no rest after the last note; the song ends at 0.500 s (bar 1, beat 2), its end "
    "of track\n";

// The files every case starts with: a song and its MIDI file, a second MIDI
// file for midiprep, and older outputs of both tools.
void commonFiles(const fs::path& dir) {
  // Copied rather than used in place: several cases aim an output at these very files, and the
  // fixtures must not be at risk.
  fs::copy_file(fs::path(NOTEPACK_FIXTURES) / "TUNE.SNG", dir / "TUNE.SNG");
  fs::copy_file(fs::path(NOTEPACK_FIXTURES) / "TUNE.MID", dir / "TUNE.MID");
  // Eight notes start together and none is released before the end of track 96 ticks later. That
  // is one more than midiprep writes without --fit or --allow-overflow, so this file makes it
  // refuse after it has read the input.
  writeFile(dir / "chord.mid", asText(smf0(96, {noteOn(0, 60), noteOn(0, 62), noteOn(0, 64),
                                                noteOn(0, 65), noteOn(0, 67), noteOn(0, 69),
                                                noteOn(0, 71), noteOn(0, 72), endOfTrack(96)})));
  writeFile(dir / "old.svg", kOldSvg);
  // An older file of midiprep's, with its mark: one that it may replace.
  writeFile(dir / "old.mid", asText(prepared0(96, {noteOn(0, 72), noteOff(96, 72), endOfTrack()})));
  writeFile(dir / "BAD.SNG", ";; not a song\n");
}

// What the tools write from the common files, made once by plain runs.
struct Reference {
  std::string listing;  // sngdump TUNE.SNG
  std::string svg;      // its picture, which sngdump --svg writes without the listing
  std::string midi;     // midiprep TUNE.MID
};

// The cases compare the tools with their own plain runs, so they check where and when bytes are
// written; whether a listing or picture is right is not decided here. The static is filled on the
// first call and shared by all later ones, in a directory of its own that is gone when the lambda
// returns.
const Reference& reference() {
  static const Reference made = [] {
    TempDir dir;
    commonFiles(dir.path());
    Reference r;
    r.listing = runProcess(SNGDUMP_BINARY, {"TUNE.SNG"}, dir.path()).out;
    // Names an output that does not exist yet, so this run takes the simple path with nothing to
    // replace.
    runProcess(SNGDUMP_BINARY, {"--svg", "new.svg", "TUNE.SNG"}, dir.path());
    r.svg = readFile(dir.path() / "new.svg");
    runProcess(MIDIPREP_BINARY, {"TUNE.MID", "new.mid"}, dir.path());
    r.midi = readFile(dir.path() / "new.mid");
    return r;
  }();
  return made;
}

// Names both files as they were typed, so "./TUNE.SNG" against "TUNE.SNG" appears in two
// spellings. That shows the clash was found by the file and not by the name.
std::string sameFile(const std::string& tool, const std::string& output, const std::string& input) {
  return tool + ": cannot write " + output + ": it is the same file as the input " + input +
         "; nothing written\n";
}

// Both names are placed in the case's directory, as a hard link needs an existing file on the same
// file system.
void hardLink(const fs::path& dir, const char* target, const char* name) {
  fs::create_hard_link(dir / target, dir / name);
}
void softLink(const fs::path& dir, const char* target, const char* name) {
  // The target goes into the link as it is, without `dir`, and is resolved from the link's own
  // directory.
  fs::create_symlink(target, dir / name);
}

class OutputSafety : public ::testing::TestWithParam<SafetyCase> {};

TEST_P(OutputSafety, KeepsEveryFileThatIsNotTheOutput) {
  const SafetyCase& c = GetParam();
  TempDir dir;
  commonFiles(dir.path());
  // Most cases pass nullptr, which leaves the std::function empty; calling that would throw. The
  // links are made before the snapshot, so they belong to the expected state.
  if (c.setUp) {
    c.setUp(dir.path());
  }
  std::map<std::string, std::string> expected = snapshot(dir.path());
  // Starts from the state before the run and overwrites only the files that should change. For a
  // picture written through link.svg that is old.svg, the file the link leads to.
  for (const auto& [name, bytes] : c.changed) expected[name] = bytes;

  const ProcessResult result = runProcess(c.program, c.args, dir.path());
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(result.err, c.err);
  EXPECT_EQ(result.out, c.listing ? reference().listing : "");
  // Comparing the whole directory catches a damaged input, a lost file and a temporary file left
  // behind in one check, for failed runs as well as for good ones.
  EXPECT_EQ(snapshot(dir.path()), expected);
}

// Short names for the table below. They are defined ahead of it because its rows use them.
const std::string sng = SNGDUMP_BINARY;
const std::string prep = MIDIPREP_BINARY;

// GoogleTest evaluates these values while it registers the tests, so the calls to reference() run
// the tools before the first test starts. Refused and failed rows expect status 2 and no changed
// file. /dev/full can be opened but fails each write with "No space left on device", which gives a
// write error without filling a disk.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutputSafety,
    ::testing::Values(
        SafetyCase{"svg over the song",
                   sng,
                   nullptr,
                   {"--svg", "TUNE.SNG", "TUNE.SNG"},
                   2,
                   sameFile("sngdump", "TUNE.SNG", "TUNE.SNG"),
                   {},
                   false},
        SafetyCase{"svg over the song by another name",
                   sng,
                   nullptr,
                   {"--svg", "./TUNE.SNG", "TUNE.SNG"},
                   2,
                   sameFile("sngdump", "./TUNE.SNG", "TUNE.SNG"),
                   {},
                   false},
        SafetyCase{"svg over a hard link to the song",
                   sng,
                   [](const fs::path& d) { hardLink(d, "TUNE.SNG", "hard.svg"); },
                   {"--svg", "hard.svg", "TUNE.SNG"},
                   2,
                   sameFile("sngdump", "hard.svg", "TUNE.SNG"),
                   {},
                   false},
        SafetyCase{"svg over a symbolic link to the song",
                   sng,
                   [](const fs::path& d) { softLink(d, "TUNE.SNG", "soft.svg"); },
                   {"--svg", "soft.svg", "TUNE.SNG"},
                   2,
                   sameFile("sngdump", "soft.svg", "TUNE.SNG"),
                   {},
                   false},
        SafetyCase{"svg over the midi source",
                   sng,
                   nullptr,
                   {"--midi", "TUNE.MID", "--svg", "TUNE.MID", "TUNE.SNG"},
                   2,
                   sameFile("sngdump", "TUNE.MID", "TUNE.MID"),
                   {},
                   false},
        SafetyCase{"svg over a hard link to the midi source",
                   sng,
                   [](const fs::path& d) { hardLink(d, "TUNE.MID", "hard.svg"); },
                   {"--svg", "hard.svg", "--midi", "TUNE.MID", "TUNE.SNG"},
                   2,
                   sameFile("sngdump", "hard.svg", "TUNE.MID"),
                   {},
                   false},
        SafetyCase{"svg over a symbolic link to the midi source",
                   sng,
                   [](const fs::path& d) { softLink(d, "TUNE.MID", "soft.svg"); },
                   {"--svg", "soft.svg", "--midi", "TUNE.MID", "TUNE.SNG"},
                   2,
                   sameFile("sngdump", "soft.svg", "TUNE.MID"),
                   {},
                   false},
        SafetyCase{"svg over a midi file given in the wrong place",
                   sng,
                   nullptr,
                   {"--svg", "TUNE.MID", "TUNE.SNG"},
                   2,
                   "sngdump: cannot write TUNE.MID: it exists and is not an SVG picture; nothing "
                   "written (remove it first to replace it)\n",
                   {},
                   false},
        SafetyCase{"a failed run keeps the old svg",
                   sng,
                   nullptr,
                   {"--svg", "old.svg", "BAD.SNG"},
                   2,
                   "sngdump: BAD.SNG:1:3: unexpected text after the comment header line \";;\"\n",
                   {},
                   false},
        SafetyCase{"svg replaced through a symbolic link",
                   sng,
                   [](const fs::path& d) { softLink(d, "old.svg", "link.svg"); },
                   {"--svg", "link.svg", "TUNE.SNG"},
                   0,
                   "sngdump: wrote link.svg: a piano roll of 1 note in 1 row\n",
                   {{"old.svg", reference().svg}},
                   false},
        SafetyCase{"svg to /dev/null",
                   sng,
                   nullptr,
                   {"--list", "--svg", "/dev/null", "TUNE.SNG"},
                   0,
                   "sngdump: wrote /dev/null: a piano roll of 1 note in 1 row\n",
                   {},
                   true},
        SafetyCase{"svg to /dev/full",
                   sng,
                   nullptr,
                   {"--svg", "/dev/full", "TUNE.SNG"},
                   2,
                   "sngdump: cannot write /dev/full: No space left on device\n",
                   {},
                   false},
        SafetyCase{"output over the input",
                   prep,
                   nullptr,
                   {"TUNE.MID", "./TUNE.MID"},
                   2,
                   sameFile("midiprep", "./TUNE.MID", "TUNE.MID"),
                   {},
                   false},
        SafetyCase{"output over a hard link to the input",
                   prep,
                   [](const fs::path& d) { hardLink(d, "TUNE.MID", "hard.mid"); },
                   {"TUNE.MID", "hard.mid"},
                   2,
                   sameFile("midiprep", "hard.mid", "TUNE.MID"),
                   {},
                   false},
        SafetyCase{"output over a symbolic link to the input",
                   prep,
                   [](const fs::path& d) { softLink(d, "TUNE.MID", "soft.mid"); },
                   {"TUNE.MID", "soft.mid"},
                   2,
                   sameFile("midiprep", "soft.mid", "TUNE.MID"),
                   {},
                   false},
        SafetyCase{"a refused file keeps the old output",
                   prep,
                   nullptr,
                   {"chord.mid", "old.mid"},
                   2,
                   "midiprep: chord.mid: 8 notes sounding at 0.000 s (bar 1, beat 1): channel 0: "
                   "C4 D4 E4 F4 "
                   "G4 A4 B4 C5\n"
                   "midiprep: dropped: nothing\n"
                   "midiprep: peak polyphony: 8\n"
                   "midiprep: more than 7 notes sound at once; nothing written: use --fit, or "
                   "--info to choose channels (--allow-overflow writes anyway)\n",
                   {},
                   false},
        SafetyCase{"output replaced through a symbolic link",
                   prep,
                   [](const fs::path& d) { softLink(d, "old.mid", "link.mid"); },
                   {"TUNE.MID", "link.mid"},
                   0,
                   "midiprep: dropped: 1 tempo (folded into the timing)\nmidiprep: peak polyphony: "
                   "1\n" +
                       std::string(kTuneEnd) +
                       "midiprep: wrote link.mid: 2 note events, retimed to 3 ms units\n",
                   {{"old.mid", reference().midi}},
                   false},
        SafetyCase{
            "output to /dev/full",
            prep,
            nullptr,
            {"TUNE.MID", "/dev/full"},
            2,
            "midiprep: dropped: 1 tempo (folded into the timing)\nmidiprep: peak polyphony: 1\n" +
                std::string(kTuneEnd) +
                "midiprep: cannot write /dev/full: No space left on device\n",
            {},
            false}),
    [](const ::testing::TestParamInfo<SafetyCase>& info) {
      // Test names may hold only letters, digits and underscores, so each other character becomes
      // an underscore: "svg to /dev/null" turns into svg_to__dev_null. Two cases whose names
      // differ only in such characters would collide.
      std::string name;
      for (char ch : info.param.name)
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name;
    });

TEST(OutputSafety, ReplacedOutputsKeepTheirPermissions) {
  TempDir dir;
  commonFiles(dir.path());
  // The two modes differ from each other and from 0644, which a new file gets under the common
  // umask 022. An output that was created afresh without taking over the old mode would show here.
  fs::permissions(dir.path() / "old.svg", fs::perms(0640));
  fs::permissions(dir.path() / "old.mid", fs::perms(0604));
  const ProcessResult dump =
      runProcess(SNGDUMP_BINARY, {"--svg", "old.svg", "TUNE.SNG"}, dir.path());
  EXPECT_EQ(dump.status, 0) << dump.err;
  EXPECT_EQ(dump.out, "");
  const ProcessResult prepared = runProcess(MIDIPREP_BINARY, {"TUNE.MID", "old.mid"}, dir.path());
  EXPECT_EQ(prepared.status, 0) << prepared.err;
  // The contents are checked along with the modes, since a run that left the old files alone would
  // keep their permissions too.
  EXPECT_EQ(readFile(dir.path() / "old.svg"), reference().svg);
  EXPECT_EQ(readFile(dir.path() / "old.mid"), reference().midi);
  EXPECT_EQ(modeOf(dir.path() / "old.svg"), 0640u);
  EXPECT_EQ(modeOf(dir.path() / "old.mid"), 0604u);
}

TEST(OutputSafety, APictureOnStandardOutputFollowsTheReport) {
  TempDir dir;
  commonFiles(dir.path());
  // Taken before the runs because a picture sent to /dev/stdout must leave no file in the
  // directory, not even a temporary one.
  const auto before = snapshot(dir.path());
  // To a file (the test captures standard output in one) and to a pipe.
  const ProcessResult file =
      runProcess(SNGDUMP_BINARY, {"--list", "--svg", "/dev/stdout", "TUNE.SNG"}, dir.path());
  EXPECT_EQ(file.status, 0) << file.err;
  // Both texts go to one stream by two routes, the listing through standard output and the picture
  // through the path /dev/stdout. The listing has to be flushed before the picture is written, or
  // the two would change places or mix.
  EXPECT_EQ(file.out, reference().listing + reference().svg);
  EXPECT_EQ(file.err, "sngdump: wrote /dev/stdout: a piano roll of 1 note in 1 row\n");
  const ProcessResult piped = runProcess(
      "/bin/sh", {"-c", std::string(SNGDUMP_BINARY) + " --list --svg /dev/stdout TUNE.SNG | cat"},
      dir.path());
  // The shell returns the status of cat, the last command of the pipeline. That sngdump did its
  // work is shown by the text compared next.
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, reference().listing + reference().svg);
  EXPECT_EQ(snapshot(dir.path()), before);
  // Added to a file that holds something else already.
  const ProcessResult added =
      runProcess("/bin/sh",
                 {"-c", "echo older text >log.txt && " + std::string(SNGDUMP_BINARY) +
                            " --list --svg /dev/stdout TUNE.SNG >>log.txt"},
                 dir.path());
  EXPECT_EQ(added.status, 0) << added.err;
  // On Linux, opening /dev/stdout for a regular file gives a new descriptor that starts at the
  // beginning of the file. Text written from there, or a truncation on opening, would destroy the
  // older line, so its survival shows that the output is added at the end.
  EXPECT_EQ(readFile(dir.path() / "log.txt"),
            "older text\n" + reference().listing + reference().svg);
}

TEST(OutputSafety, AStandardOutputThatFailsFailsTheRun) {
  TempDir dir;
  commonFiles(dir.path());
  const auto before = snapshot(dir.path());
  // The listing goes to the full device while the picture goes to an ordinary file that could be
  // written without trouble. The failure of the one must hold back the other.
  const ProcessResult full = runProcess(
      "/bin/sh", {"-c", std::string(SNGDUMP_BINARY) + " --list --svg old.svg TUNE.SNG >/dev/full"},
      dir.path());
  EXPECT_EQ(full.status, 2);
  EXPECT_EQ(full.err, "sngdump: cannot write standard output: No space left on device\n");
  EXPECT_EQ(snapshot(dir.path()), before) << "the picture was written after all";

  // A reader that goes away: SIGPIPE ends the run, as for any filter, and
  // takes the unfinished picture with it.
  Bytes notes;
  // 6000 events make a listing much longer than the ten bytes that head takes, so sngdump is still
  // writing when its reader has gone.
  for (int i = 0; i < 3000; ++i) notes = join({notes, noteOn(0, 60), noteOff(24, 60)});
  writeFile(dir.path() / "LONG.MID", asText(smf0(96, {notes, endOfTrack()})));
  // The song comes from notepack itself, and the test stops here if that fails, since the rest
  // would have no LONG.SNG to read.
  ASSERT_EQ(runProcess(NOTEPACK_BINARY, {"LONG.MID"}, dir.path()).status, 0);
  // A second snapshot is needed because LONG.MID and LONG.SNG have been added since the first.
  const auto beforePipe = snapshot(dir.path());
  // Uses bash, as PIPESTATUS is not part of the plain shell. Its first entry is the status of
  // sngdump, which the pipeline's own status, that of head, would hide.
  const ProcessResult piped = runProcess(
      "/bin/bash",
      {"-c", std::string(SNGDUMP_BINARY) +
                 " --list --svg old.svg LONG.SNG | head -c 10 >/dev/null; echo ${PIPESTATUS[0]}"},
      dir.path());
  // A shell reports a process ended by a signal as 128 plus the signal number, and SIGPIPE is 13,
  // so 141 means that sngdump was ended by the signal and did not exit with an error code.
  EXPECT_EQ(piped.out, "141\n");
  EXPECT_EQ(snapshot(dir.path()), beforePipe);
}

}  // namespace
}  // namespace notepack::testing
