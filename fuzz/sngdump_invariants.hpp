// The promises of a sngdump run, for its fuzzer and the regression tests: a
// case is a song text, a MIDI source and a choice of options; the run's
// outcome is judged against what the tool promises of any input.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace notepack::fuzz {

// Which options a case runs with, one bit each.
enum SngdumpOption : unsigned {
  kWithMidi = 1,      // --midi SOURCE.MID
  kWithSvg = 2,       // --svg OUT.svg
  kJson = 4,          // --json
  kSummaryOnly = 8,   // --summary
  kNoTolerance = 16,  // --tolerance 0 (with --midi only)
  // --svg OUT.svg over an older picture and --wav in a folder that does not
  // exist: the run fails and the older picture stays as it was.
  kFailingSecond = 32,
  // --svg OUT.svg --removed SOURCE.MID --drum-channels 0,9: the source read
  // as what a fit took away, drawn with the drums of two channels.
  kWithRemoved = 64,
};

struct SngdumpCase {
  unsigned options = 0;
  std::string song;
  std::string midi;
};

// The fuzzer's bytes as a case: a byte of options, two bytes of the song's
// length (high byte first), the song, and the rest as the MIDI source.
SngdumpCase splitSngdumpInput(std::span<const std::uint8_t> input);
std::vector<std::uint8_t> joinSngdumpInput(const SngdumpCase& c);

// What a run left: its status, its two streams and the picture, if any.
struct SngdumpOutcome {
  int status = -1;
  std::string out;
  std::string err;
  bool svgWritten = false;
  std::string svg;
  std::vector<std::string> otherFiles;  // anything else left in the directory
};

// Runs sngdump in memory on the case, its files in `dir` (empty, kept).
SngdumpOutcome runSngdumpCase(const SngdumpCase& c, const std::filesystem::path& dir);

// The first promise that `outcome` breaks, or "" when it keeps them all:
// a status of 0, 2 or 3 only; 0 or 3 only for a well-formed song (the song
// written out again from what was read is the text given) and 3 only with
// --midi; the verdict agreeing with the status; the summary counting the
// records; JSON that parses; a picture only after success, and no other file;
// with kFailingSecond, a failure naming the sound file and the older picture
// as it was.
std::string judgeSngdumpRun(const SngdumpCase& c, const SngdumpOutcome& outcome);

// Seeds: the converter's own songs with their MIDI files under every mix of
// options, and songs broken in the ways the reader refuses.
std::vector<std::pair<std::string, SngdumpCase>> sngdumpSeeds();

}  // namespace notepack::fuzz
