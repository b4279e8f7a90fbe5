// The outputs of one run of a companion tool are replaced together or not
// at all: every combination of outputs, failing on each of its outputs in
// turn (a folder that does not exist, a device that takes nothing), leaves
// every file in the directory as it was. Two outputs of one name are bad
// usage, refused before anything is read; and names of the longest length
// that a directory takes are written by all three tools.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "midi_build.hpp"
#include "process.hpp"

namespace notepack::testing {
namespace {

namespace fs = std::filesystem;

std::string lastLine(const std::string& text) {
  const std::size_t end = text.size() > 0 ? text.size() - 1 : 0;
  const std::size_t start = text.rfind('\n', end > 0 ? end - 1 : 0);
  return start == std::string::npos || end == 0 ? text : text.substr(start + 1);
}

// Eight notes at once: a fit into seven voices changes it, so that its
// outputs differ from those of the song the cases prepare.
Bytes chord() {
  return smf0(96, {noteOn(0, 60), noteOn(0, 62), noteOn(0, 64), noteOn(0, 65), noteOn(0, 67),
                   noteOn(0, 69), noteOn(0, 71), noteOn(0, 72), endOfTrack(96)});
}

// The inputs, and older outputs made by the tools from other inputs: what a
// failed run must leave as it was.
void startingFiles(const fs::path& dir) {
  fs::copy_file(fs::path(NOTEPACK_FIXTURES) / "TUNE.SNG", dir / "TUNE.SNG");
  fs::copy_file(fs::path(NOTEPACK_FIXTURES) / "TUNE.MID", dir / "TUNE.MID");
  fs::copy_file(fs::path(NOTEPACK_FIXTURES) / "THEME.SNG", dir / "THEME.SNG");
  writeFile(dir / "chord.mid", asText(chord()));
  const ProcessResult prep =
      runProcess(MIDIPREP_BINARY,
                 {"--fit", "--report", "r.tsv", "--removed", "x.mid", "chord.mid", "out.mid"}, dir);
  ASSERT_EQ(prep.status, 0) << prep.err;
  const ProcessResult dump = runProcess(
      SNGDUMP_BINARY, {"--svg", "p.svg", "--wav", "s.wav", "--rate", "8000", "THEME.SNG"}, dir);
  ASSERT_EQ(dump.status, 0) << dump.err;
}

// An output of a run: its option (empty for a positional one) and name.
struct Output {
  std::string option;
  std::string name;
};

struct Combination {
  std::string program;
  std::string tool;
  std::vector<std::string> before;  // the arguments before the outputs
  std::vector<Output> outputs;
  std::vector<std::string> after;  // and after them, with a positional output last
};

enum class Failing { kMissingFolder, kFullDevice };

struct FailingCase {
  std::string name;
  Combination run;
  std::size_t failing;  // which output fails
  Failing how;
};

void PrintTo(const FailingCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<FailingCase> failingCases() {
  const std::string prep = MIDIPREP_BINARY;
  const std::string dump = SNGDUMP_BINARY;
  const Output out{"", "out.mid"};
  const Output report{"--report", "r.tsv"};
  const Output removed{"--removed", "x.mid"};
  const std::vector<Combination> combinations = {
      {prep, "midiprep", {"--fit"}, {report, out}, {"TUNE.MID"}},
      {prep, "midiprep", {"--fit"}, {removed, out}, {"TUNE.MID"}},
      {prep, "midiprep", {"--fit"}, {report, removed, out}, {"TUNE.MID"}},
      {dump, "sngdump", {"--rate", "8000"}, {{"--svg", "p.svg"}, {"--wav", "s.wav"}}, {"TUNE.SNG"}},
  };
  std::vector<FailingCase> cases;
  for (const Combination& run : combinations) {
    std::string names;
    for (const Output& output : run.outputs)
      names += "_" + (output.option.empty() ? "OUT" : output.option.substr(2));
    for (std::size_t i = 0; i < run.outputs.size(); ++i) {
      const Output& output = run.outputs[i];
      const std::string which = output.option.empty() ? "OUT" : output.option.substr(2);
      cases.push_back({run.tool + names + "_" + which + "_in_a_missing_folder", run, i,
                       Failing::kMissingFolder});
      cases.push_back(
          {run.tool + names + "_" + which + "_on_a_full_device", run, i, Failing::kFullDevice});
    }
  }
  return cases;
}

class FailedRun : public ::testing::TestWithParam<FailingCase> {};

TEST_P(FailedRun, LeavesEveryOldOutputAndMakesNoNewOne) {
  const FailingCase& c = GetParam();
  TempDir dir;
  startingFiles(dir.path());
  std::vector<std::string> args = c.run.before;
  std::vector<std::string> positional;
  std::string failingName;
  std::string reason;
  for (std::size_t i = 0; i < c.run.outputs.size(); ++i) {
    const Output& output = c.run.outputs[i];
    std::string name = output.name;
    if (i == c.failing && c.how == Failing::kMissingFolder) {
      name = "nodir/" + name;
      reason = "No such file or directory";
    } else if (i == c.failing) {
      name = "full" + fs::path(name).extension().string();
      fs::create_symlink("/dev/full", dir.path() / name);
      reason = "No space left on device";
    }
    if (i == c.failing) failingName = name;
    if (output.option.empty()) {
      positional.push_back(name);
    } else {
      args.insert(args.end(), {output.option, name});
    }
  }
  args.insert(args.end(), c.run.after.begin(), c.run.after.end());
  args.insert(args.end(), positional.begin(), positional.end());
  const auto before = snapshot(dir.path());

  const ProcessResult result = runProcess(c.run.program, args, dir.path());
  EXPECT_EQ(result.status, 2) << result.err;
  EXPECT_EQ(lastLine(result.err),
            c.run.tool + ": cannot write " + failingName + ": " + reason + "\n");
  EXPECT_EQ(snapshot(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(EveryOutputInTurn, FailedRun, ::testing::ValuesIn(failingCases()),
                         [](const ::testing::TestParamInfo<FailingCase>& info) {
                           return info.param.name;
                         });

struct SharedNameCase {
  std::string name;
  std::vector<std::string> args;
  std::string said;  // the first line of the message
};

void PrintTo(const SharedNameCase& c, std::ostream* os) {
  *os << c.name;
}

class SharedName : public ::testing::TestWithParam<SharedNameCase> {};

// The song named does not exist: a run that read anything would say so.
TEST_P(SharedName, IsBadUsageBeforeAnythingIsRead) {
  const SharedNameCase& c = GetParam();
  TempDir dir;
  writeFile(dir.path() / "same.wav", "an older file\n");
  fs::create_hard_link(dir.path() / "same.wav", dir.path() / "hard.svg");
  fs::create_symlink("same.wav", dir.path() / "soft.svg");
  const auto before = snapshot(dir.path());
  const ProcessResult result = runProcess(SNGDUMP_BINARY, c.args, dir.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "sngdump: " + c.said + "\nTry 'sngdump --help' for more information.\n");
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(snapshot(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Sngdump, SharedName,
    ::testing::Values(SharedNameCase{"one_name",
                                     {"--svg", "same.wav", "--wav", "same.wav", "NONE.SNG"},
                                     "--svg same.wav and --wav same.wav are the same file"},
                      SharedNameCase{"one_new_file_by_two_names",
                                     {"--svg", "new.wav", "--wav", "./sub/../new.wav", "NONE.SNG"},
                                     "--svg new.wav and --wav ./sub/../new.wav are the same file"},
                      SharedNameCase{"a_hard_link",
                                     {"--svg", "hard.svg", "--wav", "same.wav", "NONE.SNG"},
                                     "--svg hard.svg and --wav same.wav are the same file"},
                      SharedNameCase{"a_symbolic_link",
                                     {"--svg", "soft.svg", "--wav", "same.wav", "NONE.SNG"},
                                     "--svg soft.svg and --wav same.wav are the same file"}),
    [](const ::testing::TestParamInfo<SharedNameCase>& info) { return info.param.name; });

// A name of 255 bytes, the most that one directory entry takes, ending in
// `extension`.
std::string longestName(const std::string& extension) {
  return std::string(255 - extension.size(), 'n') + extension;
}

TEST(LongestName, IsWrittenAndReplacedByEveryTool) {
  TempDir dir;
  fs::copy_file(fs::path(NOTEPACK_FIXTURES) / "TUNE.SNG", dir.path() / "TUNE.SNG");
  fs::copy_file(fs::path(NOTEPACK_FIXTURES) / "TUNE.MID", dir.path() / "TUNE.MID");
  const std::string song = longestName(".SNG");
  const std::string picture = longestName(".svg");
  const std::string prepared = longestName(".mid");
  // Twice each: once made, once replaced.
  for (int round = 0; round < 2; ++round) {
    const ProcessResult converted = runProcess(NOTEPACK_BINARY, {"TUNE.MID", song}, dir.path());
    EXPECT_EQ(converted.status, 0) << converted.out;
    EXPECT_EQ(readFile(dir.path() / song), readFile(dir.path() / "TUNE.SNG"));
    const ProcessResult drawn = runProcess(SNGDUMP_BINARY, {"--svg", picture, song}, dir.path());
    EXPECT_EQ(drawn.status, 0) << drawn.err;
    EXPECT_NE(readFile(dir.path() / picture).find("</svg>"), std::string::npos);
    const ProcessResult prep = runProcess(MIDIPREP_BINARY, {"TUNE.MID", prepared}, dir.path());
    EXPECT_EQ(prep.status, 0) << prep.err;
    EXPECT_EQ(readFile(dir.path() / prepared).substr(0, 4), "MThd");
  }
  EXPECT_EQ(namesIn(dir.path()),
            (std::set<std::string>{"TUNE.MID", "TUNE.SNG", song, picture, prepared}));
}

struct ForeignCase {
  std::string name;
  std::vector<std::string> args;
  int status;
  std::string refused;                         // the file named in the refusal, if any
  std::map<std::string, std::string> changed;  // files that the run replaces: their start
};

void PrintTo(const ForeignCase& c, std::ostream* os) {
  *os << c.name;
}

class ForeignFile : public ::testing::TestWithParam<ForeignCase> {};

// The composer's own sequencer file, a text file and an older output of
// each kind of midiprep's sit where outputs are named.
TEST_P(ForeignFile, IsReplacedOnlyWhenMidiprepWroteItOrWithForce) {
  const ForeignCase& c = GetParam();
  TempDir dir;
  fs::copy_file(fs::path(NOTEPACK_FIXTURES) / "TUNE.MID", dir.path() / "TUNE.MID");
  writeFile(dir.path() / "orig.mid",
            asText(smf0(96, {noteOn(0, 60), noteOff(96, 60), endOfTrack()})));
  writeFile(dir.path() / "notes.txt", "notes of the session\n");
  writeFile(dir.path() / "empty.mid", "");
  writeFile(dir.path() / "chord.mid", asText(chord()));
  ASSERT_EQ(
      runProcess(MIDIPREP_BINARY,
                 {"--fit", "--report", "own.tsv", "--removed", "cut.mid", "chord.mid", "own.mid"},
                 dir.path())
          .status,
      0);
  const auto before = snapshot(dir.path());

  const ProcessResult result = runProcess(MIDIPREP_BINARY, c.args, dir.path());
  EXPECT_EQ(result.status, c.status) << result.err;
  if (!c.refused.empty()) {
    EXPECT_EQ(result.err, "midiprep: cannot write " + c.refused +
                              ": it exists and was not written by midiprep; nothing written "
                              "(--force replaces it)\n");
  }
  auto after = snapshot(dir.path());
  for (const auto& [name, start] : c.changed) {
    EXPECT_NE(after[name], before.at(name)) << name;
    EXPECT_EQ(after[name].substr(0, start.size()), start) << name;
    after[name] = before.at(name);
  }
  EXPECT_EQ(after, before);
}

const std::string kChangesHead = "time\tbar:beat\ttrack\tchannel\tnote\taction\tms cut\treason\n";

INSTANTIATE_TEST_SUITE_P(
    Midiprep, ForeignFile,
    ::testing::Values(
        ForeignCase{"the_sequencers_file_as_OUT", {"TUNE.MID", "orig.mid"}, 2, "orig.mid", {}},
        ForeignCase{"a_text_file_as_report",
                    {"--fit", "--report", "notes.txt", "TUNE.MID", "own.mid"},
                    2,
                    "notes.txt",
                    {}},
        ForeignCase{"a_midi_file_as_report",
                    {"--fit", "--report", "orig.mid", "TUNE.MID", "own.mid"},
                    2,
                    "orig.mid",
                    {}},
        ForeignCase{"the_sequencers_file_as_removed",
                    {"--fit", "--removed", "orig.mid", "TUNE.MID", "own.mid"},
                    2,
                    "orig.mid",
                    {}},
        ForeignCase{"own_files_replaced",
                    {"--fit", "--report", "own.tsv", "--removed", "cut.mid", "TUNE.MID", "own.mid"},
                    0,
                    "",
                    {{"own.mid", "MThd"}, {"own.tsv", kChangesHead}, {"cut.mid", "MThd"}}},
        ForeignCase{
            "an_empty_file_replaced", {"TUNE.MID", "empty.mid"}, 0, "", {{"empty.mid", "MThd"}}},
        ForeignCase{"forced",
                    {"--force", "--fit", "--report", "notes.txt", "--removed", "cut.mid",
                     "TUNE.MID", "orig.mid"},
                    0,
                    "",
                    {{"orig.mid", "MThd"}, {"notes.txt", kChangesHead}, {"cut.mid", "MThd"}}}),
    [](const ::testing::TestParamInfo<ForeignCase>& info) { return info.param.name; });

// midiprep's mark changes nothing for its readers: the converter gives the
// same log and song for the file with and without it, sngdump --midi the
// same verdict, and midiprep reads it without a word of warning.
TEST(PreparedMark, IsUnseenByEveryReader) {
  TempDir marked;
  TempDir plain;
  fs::copy_file(fs::path(NOTEPACK_FIXTURES) / "TUNE.MID", marked.path() / "TUNE.MID");
  ASSERT_EQ(runProcess(MIDIPREP_BINARY, {"TUNE.MID", "PREP.MID"}, marked.path()).status, 0);
  const std::string file = readFile(marked.path() / "PREP.MID");
  const std::string mark = asText(preparedMark());
  ASSERT_EQ(file.substr(file.size() - mark.size()), mark);
  fs::copy_file(marked.path() / "TUNE.MID", plain.path() / "TUNE.MID");
  writeFile(plain.path() / "PREP.MID", file.substr(0, file.size() - mark.size()));

  std::vector<std::string> seen;
  for (const TempDir* dir : {&marked, &plain}) {
    const ProcessResult converted = runProcess(NOTEPACK_BINARY, {"PREP.MID"}, dir->path());
    EXPECT_EQ(converted.status, 0) << converted.out;
    const ProcessResult timed =
        runProcess(SNGDUMP_BINARY, {"--midi", "PREP.MID", "PREP.SNG"}, dir->path());
    EXPECT_EQ(timed.status, 0) << timed.err;
    seen.push_back(converted.out + readFile(dir->path() / "PREP.SNG") + timed.out + timed.err);
  }
  EXPECT_EQ(seen[0], seen[1]);
  const ProcessResult again =
      runProcess(MIDIPREP_BINARY, {"--verbose", "PREP.MID", "AGAIN.MID"}, marked.path());
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(
      again.err,
      "midiprep: dropped: 1 tempo (folded into the timing)\nmidiprep: peak polyphony: 1\n"
      "midiprep: end: no rest after the last note; the song ends at 0.501 s (bar 42, beat 4), "
      "its end of track\n"
      "midiprep: wrote AGAIN.MID: 2 note events, retimed to 3 ms units\n");
  EXPECT_EQ(readFile(marked.path() / "AGAIN.MID"), file);
}

}  // namespace
}  // namespace notepack::testing
