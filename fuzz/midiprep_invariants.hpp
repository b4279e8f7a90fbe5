// The promises of a midiprep run, for its fuzzer and the regression tests: a
// case is a MIDI file and a choice of options; the run's outcome is judged
// against what the tool promises of any input.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace notepack::fuzz {

// Which options a case runs with, one bit each.
enum MidiprepOption : unsigned {
  kKeepTime = 1,       // --keep-time
  kAllowOverflow = 2,  // --allow-overflow (left out with --fit, which refuses it)
  kVerbose = 4,        // --verbose
  kFit = 8,            // --fit
  kThreeVoices = 16,   // --voices 3, with --fit
  kDropDrums = 32,     // --drop-channels 9
  // --fit with --report in a folder that does not exist, over an older
  // OUT.MID: the run fails and the older file stays as it was.
  kFailingSecond = 64,
  // --end bar, or --end note with kThreeVoices and no fit; with --fit,
  // --give-way time too.
  kEnd = 128,
};

struct MidiprepCase {
  unsigned options = 0;
  std::string midi;
};

// The fuzzer's bytes as a case: a byte of options, then the MIDI file.
MidiprepCase splitMidiprepInput(std::span<const std::uint8_t> input);
std::vector<std::uint8_t> joinMidiprepInput(const MidiprepCase& c);

// The command line of a case, reading IN.MID and writing OUT.MID in `dir`.
std::vector<std::string> midiprepArguments(const MidiprepCase& c, const std::filesystem::path& dir);

// What a run left: its status, its two streams and the written file, if any.
struct MidiprepOutcome {
  int status = -1;
  std::string out;
  std::string err;
  bool written = false;
  std::string file;
  std::vector<std::string> otherFiles;  // anything else left in the directory
};

// Runs midiprep in memory on the case, its files in `dir` (empty, kept).
MidiprepOutcome runMidiprepCase(const MidiprepCase& c, const std::filesystem::path& dir);

// The first promise that `outcome` breaks, or "" when it keeps them all: a
// status of 0 or 2; nothing on standard output and no other file; a short
// report unless --verbose; the song's end told in a bar that the song
// reaches; a failure told, with nothing written; after success a clean
// format 0 file of one track that the converter converts with status 0
// unless an overflow was reported; and when retimed (without the fit, a
// selection or --end bar) every record of the song at the time of its note
// event in the input, rounded to the nearest driver unit, with no closing
// note-off after --end note; with kFailingSecond, a failure naming the
// report and the older file as it was.
std::string judgeMidiprepRun(const MidiprepCase& c, const MidiprepOutcome& outcome);

// Seeds: the converter's seed files and files as sequencers write them,
// under a mix of options.
std::vector<std::pair<std::string, MidiprepCase>> midiprepSeeds();

}  // namespace notepack::fuzz
