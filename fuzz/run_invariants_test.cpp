/*
 * Tests of the promise checker and of the converter itself. Each input goes through the in-memory
 * converter under the fixed input name, and the checker then judges input and result together,
 * with an empty string meaning that every promise held. One group feeds it real runs, another
 * takes a good run, damages one detail and expects the exact text of the promise broken. The last
 * group runs the seeds and the stored findings, and also requires that the seeds between them
 * reach a fixed list of final messages.
 */
#include "run_invariants.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "findings.hpp"
#include "midi_build.hpp"
#include "seed_inputs.hpp"
#include "smf.hpp"

namespace notepack::fuzz {
namespace {

using testing::Bytes;

// The name has to be kInputName, because checkRun takes the run to have been converted under it.
MemoryRun convert(const Bytes& input) {
  return convertInMemory(input, kInputName);
}

// One note held for 96 ticks at 96 ticks a quarter. The song data is $00,$90,$3C for the note-on
// and $80,$A6,$80,$3C for the note-off, whose delay takes two bytes. The edits further down search
// for these very bytes, so a change to this tune means changing them too.
const Bytes kTune =
    testing::smf0(96, {testing::noteOn(0, 60), testing::noteOff(96, 60), testing::endOfTrack()});

TEST(CheckRun, AcceptsRealRunsOfEveryOutcome) {
  const Bytes eight =
      testing::smf0(96, {testing::noteOn(0, 1), testing::noteOn(0, 2), testing::noteOn(0, 3),
                         testing::noteOn(0, 4), testing::noteOn(0, 5), testing::noteOn(0, 6),
                         testing::noteOn(0, 7), testing::noteOn(0, 8)});
  // Besides the good tune: eight notes sounding at once, a track cut inside its end-of-track
  // event, a division of zero and no bytes at all. A run that ends in an error has promises to
  // keep as well.
  const Bytes inputs[] = {kTune, eight, Bytes(kTune.begin(), kTune.end() - 3),
                          testing::smf0(0, {testing::endOfTrack()}), Bytes{}};
  for (const Bytes& input : inputs) {
    const MemoryRun run = convert(input);
    EXPECT_EQ(checkRun(input, run), "") << run.log;
  }
}

// Each promise, broken on purpose in a run that kept it.
TEST(CheckRun, FindsEachBrokenPromise) {
  const MemoryRun good = convert(kTune);
  ASSERT_EQ(good.status, 0);
  // A function pointer is enough here, since the lambdas capture nothing.
  struct Case {
    const char* broken;
    void (*spoil)(MemoryRun&);
  };
  // Each edit must break the named promise before any other, because checkRun reports the first
  // one only. Removing ",$80,$3C" leaves the last delay without status and note, while removing
  // ",$80,$A6,$80,$3C" takes the whole note-off record away and leaves its log line alone. The
  // delta 4294967392 is 2^32 + 96, so a reader that kept only 32 bits would see 96 again and miss
  // the change.
  const Case cases[] = {
      {"exit status 1", [](MemoryRun& r) { r.status = 1; }},
      {"status 0 without the end-of-track event",
       [](MemoryRun& r) { r.log.resize(r.log.size() - 4); }},
      {"status 0: a line before the closing line is not full",
       [](MemoryRun& r) { r.song += "        DB   $00\n"; }},
      {"status 0: byte not in upper-case hexadecimal",
       [](MemoryRun& r) { r.song.replace(r.song.find("$A6"), 3, "$a6"); }},
      {"status 0: the data ends inside a note record",
       [](MemoryRun& r) { r.song.replace(r.song.find(",$80,$3C"), 8, ""); }},
      {"status 0: a record whose status is not a note-on or note-off",
       [](MemoryRun& r) { r.song.replace(r.song.find("$90"), 3, "$A0"); }},
      {"status 0: a note record's delay is not the conversion of the ticks on its log line",
       [](MemoryRun& r) { r.song.replace(r.song.find("$A6"), 3, "$A7"); }},
      {"status 0: a note record's delay is not the conversion of the ticks on its log line",
       [](MemoryRun& r) { r.log.replace(r.log.find("delta    96"), 11, "delta 4294967392"); }},
      {"status 0: a note line without its record",
       [](MemoryRun& r) { r.song.replace(r.song.find(",$80,$A6,$80,$3C"), 16, ""); }},
      {"the song file does not start with its header and label",
       [](MemoryRun& r) { r.song[3] = 'x'; }},
      {"status 0 with a report on the error stream", [](MemoryRun& r) { r.errors += 'x'; }},
      {"an event was read from fewer than two bytes", [](MemoryRun& r) { r.passes = 100; }},
      {"more bytes consumed than the input holds", [](MemoryRun& r) { r.consumed = 1000; }},
      {"status 3 without a message of the track", [](MemoryRun& r) { r.status = 3; }},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so that no damage carries over to the next.
    MemoryRun spoilt = good;
    c.spoil(spoilt);
    EXPECT_EQ(checkRun(kTune, spoilt), c.broken);
  }
}

// A track name is logged as it stands, so one that holds a line end can put
// what looks like an event line into the log: the delays are then not read
// from the log. A name without one leaves them checked.
TEST(CheckRun, ReadsDelaysFromTheLogUnlessATrackNameBreaksItsLines) {
  struct Case {
    const char* name;
    const char* broken;
  };
  const Case cases[] = {
      {"Theme",
       "status 0: a note record's delay is not the conversion of the ticks on its log line"},
      {"Theme\ndelta    97- NOTE OFF: channel 0, note  60, velocity 64", ""},
  };
  for (const Case& c : cases) {
    // The name event comes first, so its text is in the log ahead of the two note lines.
    const Bytes input = testing::smf0(
        96, {testing::meta(0, kMetaTrackName, testing::text(c.name)), testing::noteOn(0, 60),
             testing::noteOff(96, 60), testing::endOfTrack()});
    MemoryRun run = convert(input);
    ASSERT_EQ(run.status, 0) << run.log;
    ASSERT_EQ(checkRun(input, run), "") << c.name;
    // The same one-byte change to the delay for both names: it must be reported for "Theme" and
    // pass unreported for the name with a line end.
    run.song.replace(run.song.find("$A6"), 3, "$A7");
    EXPECT_EQ(checkRun(input, run), c.broken) << c.name;
  }
}

// The seeds, which reach every message, and every input that the fuzzer has
// found to break a promise, kept for good.
TEST(FuzzRegressions, EverySeedAndFindingKeepsThePromises) {
  std::set<std::string> outcomes;
  for (const auto& [name, input] : seedInputs()) {
    const MemoryRun run = convert(input);
    EXPECT_EQ(checkRun(input, run), "") << name;
    const std::string& out = run.errors.empty() ? run.log : run.errors;
    // The search starts at size() - 2 to step over a final line end, which would otherwise be
    // found itself. Text of a single line gives npos and is taken whole.
    const std::size_t lastLine = out.rfind('\n', out.size() - 2);
    outcomes.insert(out.substr(lastLine == std::string::npos ? 0 : lastLine + 1));
  }
  const std::set<std::string> expected = {"Error: Can't find MIDI header data!\n",
                                          "Error: MIDI file is not format 0!\n",
                                          "Error: MIDI file contains multiple tracks!\n",
                                          "Error: Can't find MIDI track data!\n",
                                          "Error: Unexpected end of MIDI file!\n",
                                          "Error: Delay too long for the song format!\n",
                                          "Exceeds SNES polyphonic limits!",
                                          "Abnormal program termination\n",
                                          "delta     0- META: end track\n"};
  // Only missing outcomes fail here; a seed that ends in some other way is not reported.
  for (const std::string& outcome : expected) {
    EXPECT_EQ(outcomes.count(outcome), 1u) << "no seed ends with " << outcome;
  }
  // A wrong or missing directory stops the test here, before the findings are read.
  ASSERT_TRUE(std::filesystem::is_directory(NOTEPACK_FUZZ_REGRESSIONS));
  for (const auto& [path, input] : readFindings(NOTEPACK_FUZZ_REGRESSIONS)) {
    EXPECT_EQ(checkRun(input, convert(input)), "") << path;
  }
}

}  // namespace
}  // namespace notepack::fuzz
