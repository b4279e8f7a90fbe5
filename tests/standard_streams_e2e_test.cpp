// The three tools started with a standard stream closed, full or broken: no
// output file takes the place of a closed stream, a report that cannot be
// written fails the run, and the files are what a plain run writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "process.hpp"

namespace notepack::testing {
namespace {

namespace fs = std::filesystem;

const std::string kNotepack = NOTEPACK_BINARY;
const std::string kSngdump = SNGDUMP_BINARY;
const std::string kMidiprep = MIDIPREP_BINARY;

// Every name in the directory with its bytes.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    files[entry.path().filename()] = readFile(entry.path());
  }
  return files;
}

void copyFixtures(const fs::path& dir) {
  for (const char* name : {"TUNE.MID", "TUNE.SNG"}) {
    fs::copy_file(fs::path(NOTEPACK_FIXTURES) / name, dir / name);
  }
}

// What a plain run of `program` writes into the named outputs, and its report.
struct Plain {
  std::string out;
  std::map<std::string, std::string> files;
};

Plain plainRun(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& outputs) {
  TempDir dir;
  copyFixtures(dir.path());
  Plain plain;
  const ProcessResult result = runProcess(program, args, dir.path());
  EXPECT_EQ(result.status, 0) << result.err;
  plain.out = result.out;
  for (const std::string& name : outputs) plain.files[name] = readFile(dir.path() / name);
  return plain;
}

struct StreamCase {
  std::string name;
  std::string program;
  std::vector<std::string> args;
  std::vector<std::string> outputs;  // files the run makes when it succeeds
  Streams streams;
  int status;
  std::string err;  // the whole of standard error, when it is captured
  bool listing;     // whether standard output holds a plain run's
};

void PrintTo(const StreamCase& c, std::ostream* os) {
  *os << c.name;
}

class ClosedOrBrokenStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(ClosedOrBrokenStream, FailsTheReportAloneAndKeepsTheFilesRight) {
  const StreamCase& c = GetParam();
  const Plain plain = plainRun(c.program, c.args, c.outputs);
  TempDir dir;
  copyFixtures(dir.path());
  std::map<std::string, std::string> expected = snapshot(dir.path());
  const ProcessResult result = runProcessWith(c.program, c.args, dir.path(), c.streams);
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(result.err, c.err);
  EXPECT_EQ(result.out, c.listing ? plain.out : "");
  // A run that succeeds, or a converter whose log alone failed, writes its
  // files as a plain run does; a companion's failed report leaves none.
  if (c.status == 0 || c.program == kNotepack) {
    for (const auto& [name, bytes] : plain.files) expected[name] = bytes;
  }
  // Compared whole, named alone: a sound file would fill the report.
  const std::map<std::string, std::string> after = snapshot(dir.path());
  std::string names;
  for (const auto& [name, bytes] : after)
    names += name + " (" + std::to_string(bytes.size()) + ") ";
  EXPECT_TRUE(after == expected) << names;
}

Streams closed(std::set<int> fds) {
  Streams streams;
  streams.closed = std::move(fds);
  return streams;
}

Streams outTo(std::string path) {
  Streams streams;
  streams.out = std::move(path);
  return streams;
}

Streams brokenPipe() {
  Streams streams;
  streams.outToClosedPipe = true;
  streams.ignorePipeSignal = true;
  return streams;
}

std::string lostLog(const std::string& reason) {
  return "Error: Cannot write the log\nstandard output: " + reason + "\n";
}

const std::vector<std::string> kSvg = {"--list", "--svg", "T.svg", "TUNE.SNG"};
const std::vector<std::string> kWav = {"--list", "--wav", "T.wav", "TUNE.SNG"};
const std::vector<std::string> kSvgOnly = {"--svg", "T.svg", "TUNE.SNG"};
const std::string kSvgWritten = "sngdump: wrote T.svg: a piano roll of 1 note in 1 row\n";
const std::vector<std::string> kPrep = {"TUNE.MID", "P.MID"};
const std::vector<std::string> kConvert = {"TUNE.MID", "T.SNG"};
const std::string kPrepMessages =
    "midiprep: dropped: 1 tempo (folded into the timing)\nmidiprep: peak polyphony: 1\n"
    "midiprep: end: no rest after the last note; the song ends at 0.500 s (bar 1, beat 2), its end "
    "of track\n"
    "midiprep: wrote P.MID: 2 note events, retimed to 3 ms units\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, ClosedOrBrokenStream,
    ::testing::Values(
        StreamCase{"sngdump svg, stdout closed",
                   kSngdump,
                   kSvg,
                   {"T.svg"},
                   closed({1}),
                   2,
                   "sngdump: cannot write standard output: Bad file descriptor\n",
                   false},
        StreamCase{"sngdump wav, stdout closed",
                   kSngdump,
                   kWav,
                   {"T.wav"},
                   closed({1}),
                   2,
                   "sngdump: cannot write standard output: Bad file descriptor\n",
                   false},
        StreamCase{"sngdump svg, stdin and stderr closed",
                   kSngdump,
                   kSvg,
                   {"T.svg"},
                   closed({0, 2}),
                   0,
                   "",
                   true},
        StreamCase{
            "sngdump wav, stderr closed", kSngdump, kWav, {"T.wav"}, closed({2}), 0, "", true},
        StreamCase{"sngdump svg without listing, stdout closed",
                   kSngdump,
                   kSvgOnly,
                   {"T.svg"},
                   closed({1}),
                   0,
                   kSvgWritten,
                   false},
        StreamCase{"sngdump svg, stdout full",
                   kSngdump,
                   kSvg,
                   {"T.svg"},
                   outTo("/dev/full"),
                   2,
                   "sngdump: cannot write standard output: No space left on device\n",
                   false},
        StreamCase{"midiprep, stdout closed",
                   kMidiprep,
                   kPrep,
                   {"P.MID"},
                   closed({1}),
                   0,
                   kPrepMessages,
                   false},
        StreamCase{"midiprep, stdin and stderr closed",
                   kMidiprep,
                   kPrep,
                   {"P.MID"},
                   closed({0, 2}),
                   0,
                   "",
                   false},
        StreamCase{"notepack, stdin and stderr closed",
                   kNotepack,
                   kConvert,
                   {"T.SNG"},
                   closed({0, 2}),
                   0,
                   "",
                   true},
        StreamCase{"notepack, stdout closed",
                   kNotepack,
                   kConvert,
                   {"T.SNG"},
                   closed({1}),
                   3,
                   lostLog("Bad file descriptor"),
                   false},
        StreamCase{"notepack, stdout full",
                   kNotepack,
                   kConvert,
                   {"T.SNG"},
                   outTo("/dev/full"),
                   3,
                   lostLog("No space left on device"),
                   false},
        StreamCase{"notepack, stdout a pipe without reader",
                   kNotepack,
                   kConvert,
                   {"T.SNG"},
                   brokenPipe(),
                   3,
                   lostLog("Broken pipe"),
                   false}),
    [](const ::testing::TestParamInfo<StreamCase>& info) {
      std::string name;
      for (const char ch : info.param.name) {
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      }
      return name;
    });

TEST(ClosedStandardInput, IsNamedAsStandardInputWithTheReason) {
  TempDir dir;
  const ProcessResult result = runProcessWith(kSngdump, {"-"}, dir.path(), closed({0}));
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "sngdump: cannot read standard input: Bad file descriptor\n");
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(namesIn(dir.path()).empty());
}

// A run that fails for a reason of its own with the log lost tells that
// reason on standard error too, then the loss.
TEST(LostLog, AlsoCarriesTheMessageOfARunThatFailed) {
  TempDir dir;
  writeFile(dir.path() / "T.MID", "not a MIDI file");
  const ProcessResult result = runProcessWith(kNotepack, {"T.MID"}, dir.path(), outTo("/dev/full"));
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.err,
            "Error: Can't find MIDI header data!\n" + lostLog("No space left on device"));
  // The input is refused before a song file is opened.
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"T.MID"});
}

}  // namespace
}  // namespace notepack::testing
