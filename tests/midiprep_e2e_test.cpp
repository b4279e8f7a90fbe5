// midiprep end to end: files that sequencers and abc2midi write, taken
// through midiprep, notepack and sngdump --midi against the original file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "e2e_case.hpp"
#include "midi_build.hpp"
#include "process.hpp"
#include "smf.hpp"

namespace notepack::testing {
namespace {

namespace fs = std::filesystem;

// The shell's command -v exits with 0 only when it finds the program, and its output is discarded
// so that it does not mix with the test's. The tests that need abc2midi skip when this is false;
// those that build their own bytes run without it.
bool haveAbc2midi() {
  return std::system("command -v abc2midi >/dev/null 2>&1") == 0;
}

// What sngdump --midi says of a song against its original MIDI file.
struct Timing {
  // Stays at 1e9 when the report has no "largest difference" line, so a caller that asks for at
  // most 1.5 ms fails instead of passing on a value that was never read.
  double largest = 1e9;
  std::string report;
};

// midiprep ORIGINAL -> P.MID, notepack P.MID -> P.SNG, sngdump --midi ORIGINAL P.SNG,
// whose verdict must be `verdict`; and the song judged against P.MID, the
// file that notepack converted, which a retimed song matches exactly.
Timing pipeline(const TempDir& dir, const std::string& original,
                const std::vector<std::string>& options = {}, int verdict = 0) {
  // Options go first, then the two positional arguments in the order midiprep reads them, input
  // before output. The names are relative to `dir`, the working directory of all four runs.
  std::vector<std::string> args = options;
  args.push_back(original);
  args.push_back("P.MID");
  const ProcessResult prep = runProcess(MIDIPREP_BINARY, args, dir.path());
  EXPECT_EQ(prep.status, 0) << prep.err;
  // The output is not named on the command line: the song is expected as P.SNG beside P.MID, which
  // is the name both sngdump runs below open.
  const ProcessResult convert = runProcess(NOTEPACK_BINARY, {"P.MID"}, dir.path());
  EXPECT_EQ(convert.status, 0) << convert.out;
  // sngdump gives its verdict as its exit status, here 0 for a song in time and 3 for one that
  // drifts. A drifting song is thus an expected result for a caller that passes 3, not a failed
  // run.
  const ProcessResult dump = runProcess(SNGDUMP_BINARY, {"--midi", original, "P.SNG"}, dir.path());
  EXPECT_EQ(dump.status, verdict) << dump.err;
  const ProcessResult prepared =
      runProcess(SNGDUMP_BINARY, {"--summary", "--midi", "P.MID", "P.SNG"}, dir.path());
  EXPECT_EQ(prepared.status, verdict) << prepared.err;
  // Only a song in time is held to an exact match with P.MID. With --keep-time the song drifts
  // from P.MID too, since the delays are truncated after midiprep has written it, so neither line
  // could be asked for.
  if (verdict == 0) {
    EXPECT_NE(prepared.out.find("  largest difference: +0.000 ms"), std::string::npos)
        << prepared.out;
    EXPECT_NE(prepared.out.find("\n  verdict: timing within 1.5 ms\n"), std::string::npos)
        << prepared.out;
  }
  Timing timing;
  // Drops what precedes the timing section, so that the searches below and the report shown on
  // failure concern the comparison with the original only.
  timing.report = dump.out.substr(dump.out.find("timing against"));
  const std::size_t at = timing.report.find("largest difference: ");
  // 20 is the length of "largest difference: ". std::stod takes the sign and the number and stops
  // at the blank before "ms", so "+0.000 ms" gives 0. The sign is kept, which is why callers
  // compare std::fabs of it.
  if (at != std::string::npos) timing.largest = std::stod(timing.report.substr(at + 20));
  // This count and the next close both directions: no record without an event, no event without a
  // record. A small largest difference alone would say nothing of notes lost or added.
  EXPECT_NE(timing.report.find("records without a note event in the MIDI file: 0\n"),
            std::string::npos)
      << timing.report;
  EXPECT_NE(timing.report.find("note events of the MIDI file not in the song: 0\n"),
            std::string::npos)
      << timing.report;
  return timing;
}

// Returns void because ASSERT_EQ needs a function it can return from. A failure leaves only this
// helper: the test is marked failed, but its caller goes on.
void abc2midi(const TempDir& dir, const std::string& abc) {
  writeFile(dir.path() / "tune.abc", abc);
  const ProcessResult result =
      runProcess("/bin/sh", {"-c", "abc2midi tune.abc -o tune.mid"}, dir.path());
  ASSERT_EQ(result.status, 0) << result.out << result.err;
}

// Two voices with a program each, which abc2midi does not write as format 0. The direct conversion
// test relies on that to get notepack's refusal, so a tune of one voice may not serve here.
const std::string kTwoVoices =
    "X:1\nT:Two Voices\nM:3/4\nL:1/8\nQ:1/4=132\nK:D\n"
    "V:1\n%%MIDI program 73\n|:d2 fe dc|B2 A4|d2 fe dc|e6:|\n"
    "V:2\n%%MIDI program 32\n|:D,6|G,6|D,6|A,,6:|\n";

TEST(MidiprepPipeline, TunesFromAbc2midiLandWithinHalfAUnit) {
  if (!haveAbc2midi()) GTEST_SKIP() << "abc2midi is not installed (Debian package abcmidi)";
  // The tunes differ in what bears on timing: two voices with repeats, a tempo counted in dotted
  // quarters (Q:3/8), and a tempo that changes twice within the tune and ends in triplets.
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
    // A retimed file counts in units of 3 ms, so an event placed on its nearest unit is at most
    // 1.5 ms away. A larger value would mean that rounding errors add up from note to note.
    EXPECT_LE(std::fabs(timing.largest), 1.5) << abc << timing.report;
  }
}

TEST(MidiprepPipeline, DirectConversionOfASequencerFileFailsOrDrifts) {
  if (!haveAbc2midi()) GTEST_SKIP() << "abc2midi is not installed (Debian package abcmidi)";
  TempDir dir;
  abc2midi(dir, kTwoVoices);
  const ProcessResult direct = runProcess(NOTEPACK_BINARY, {"tune.mid"}, dir.path());
  // notepack refuses with status 3 and tells why on its standard output, unlike midiprep, whose
  // messages the tests below read from standard error.
  EXPECT_EQ(direct.status, 3);
  EXPECT_NE(direct.out.find("Error: MIDI file is not format 0!\n"), std::string::npos);
  // Kept ticks convert, but every delay is truncated: the song drifts.
  const Timing kept = pipeline(dir, "tune.mid", {"--keep-time"}, 3);
  EXPECT_GT(std::fabs(kept.largest), 10.0) << kept.report;
}

// A format 1 file as sequencers write it: running status, sysex, controllers,
// pitch bend, velocity-0 note-ons and tempo changes.
Bytes sequencerFile() {
  // The counts made here return in the expected messages of the command line test: 1 + 8 * 2 = 17
  // controllers, 1 + 8 = 9 pitch bends, one program change, one system exclusive and 8 * 2 = 16
  // note events. A change to the events must be carried there.
  Bytes notes;
  const std::uint8_t scale[] = {60, 62, 64, 65, 67, 69, 71, 72};
  notes = join({event(0, {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7}), event(0, {0xB0, 7, 100}),
                event(0, {0xC0, 19}), event(0, {0xE0, 0x00, 0x40})});
  // A note sounds for 50 + 50 + 0 + 83 = 183 ticks and the next starts 17 later, so note i starts
  // at tick 200 * i. The last ends at 7 * 200 + 183 = 1583, which is bar 3, beat 1.24 at 192 ticks
  // a quarter. The pitch bend ends the controllers' running status, so the closing note-on has to
  // write its 0x90 again.
  for (std::uint8_t i = 0; i < 8; ++i) {
    // Each note-on after the first is in the running status of the
    // velocity-0 note-on before it; the second controller runs on the first.
    notes = join({notes, i == 0 ? event(0, {0x90, scale[i], 90}) : event(17, {scale[i], 90}),
                  event(50, {0xB0, 1, i}), event(50, {1, static_cast<std::uint8_t>(i + 1)}),
                  event(0, {0xE0, i, 0x40}), event(83, {0x90, scale[i], 0})});
  }
  notes = join({notes, endOfTrack()});
  // The tempo changes at ticks 700 and 1200: the first inside the fourth note (600 to 783), the
  // second just as the seventh starts. Being in a track of their own, they reach the notes only if
  // midiprep merges the tracks by time. Summed over the three tempos, tick 1583 falls at 1.823 +
  // 1.139 + 1.330 = 4.292 s.
  const Bytes tempos = join({tempo(0, 500000), meta(0, kMetaTimeSignature, {4, 2, 24, 8}),
                             tempo(700, 437500), tempo(500, 666667), endOfTrack()});
  return join({header(1, 2, 192), track(tempos), track(notes)});
}

TEST(MidiprepPipeline, ByteBuiltSequencerFilesLandWithinHalfAUnit) {
  TempDir dir;
  writeFile(dir.path() / "seq.mid", asText(sequencerFile()));
  const Timing timing = pipeline(dir, "seq.mid");
  EXPECT_LE(std::fabs(timing.largest), 1.5) << timing.report;
}

// Drum hits of one tick, as grooves write them, start and end in one driver
// unit once retimed: both events are written, and the check against the
// prepared file must still find each record's event.
TEST(MidiprepPipeline, NotesShorterThanAUnitStillMatchTheirRecords) {
  TempDir dir;
  // At 480 ticks a quarter and the default 500,000 microseconds, a tick is about 1.04 ms. The
  // first hit starts at 0 and ends at 1.04 ms, and within the 1.5 ms allowed only unit 0 can hold
  // both. The hit at 500 ms likewise has both its events on unit 167.
  const Bytes song = smf0(480, {noteOn(0, 38, 100, 9), noteOff(1, 38, 64, 9), noteOn(0, 60),
                                noteOff(239, 60), noteOn(0, 42, 100, 9), noteOff(1, 42, 64, 9),
                                noteOn(239, 38, 100, 9), noteOff(1, 38, 64, 9), endOfTrack()});
  writeFile(dir.path() / "hits.mid", asText(song));
  const Timing timing = pipeline(dir, "hits.mid");
  EXPECT_LE(std::fabs(timing.largest), 1.5) << timing.report;
  // Four notes, each with its note-on and note-off: a hit that vanished in the retiming would
  // lower this count.
  EXPECT_NE(timing.report.find("note records compared: 8\n"), std::string::npos) << timing.report;
}

TEST(MidiprepCommandLine, ExitsWithTheConventionalStatuses) {
  TempDir dir;
  writeFile(dir.path() / "seq.mid", asText(sequencerFile()));
  writeFile(dir.path() / "bad.mid", "RIFF");
  // Eight notes, one more than the limit of 7, none of them released. The end of track 96 ticks
  // later is what gives the rest of 0.500 s in the message of the --allow-overflow case.
  writeFile(
      dir.path() / "chord.mid",
      asText(smf0(96, {noteOn(0, 60), noteOn(0, 62), noteOn(0, 64), noteOn(0, 65), noteOn(0, 67),
                       noteOn(0, 69), noteOn(0, 71), noteOn(0, 72), endOfTrack(96)})));
  // 20,000 ticks at 96 a quarter and the default tempo are 104.167 s, or 34,722 units of 3 ms,
  // above the 32,767 that a delay can hold. The offset 26 in the message is 14 bytes of file
  // header, 8 of track header and 4 of the note-on.
  writeFile(dir.path() / "gap.mid",
            asText(smf0(96, {noteOn(0, 60), noteOff(20000, 60), endOfTrack()})));
  // The same gap, after the last note.
  writeFile(dir.path() / "late.mid",
            asText(smf0(96, {noteOn(0, 60), noteOff(96, 60), endOfTrack(20000)})));
  // The statuses fall into three groups: 1 for a command line that cannot be followed, 2 for a
  // file that cannot be read, prepared or written, 0 for a file written. The message is compared
  // whole, so an added or reworded line fails the case.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"seq.mid"},
       1,
       "midiprep: OUT.MID is required (only --info reads IN.MID alone)\nTry 'midiprep --help' for "
       "more information.\n"},
      {{"--fast", "seq.mid", "o.mid"},
       1,
       "midiprep: unknown option --fast\n"
       "Try 'midiprep --help' for more information.\n"},
      {{"--drop-chanels=9", "seq.mid", "o.mid"},
       1,
       "midiprep: unknown option --drop-chanels; did you mean --drop-channels?\n"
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
      {{"late.mid", "o.mid"},
       2,
       "midiprep: late.mid: the rest after the last note, 34722 units (104.166 s), is longer than "
       "a song file holds (32767 units): --end bar or --end note ends the song sooner\n"},
      {{"--end", "last", "late.mid", "o.mid"},
       1,
       "midiprep: --end: last not in {track,bar,note}\nTry 'midiprep --help' for more "
       "information.\n"},
      {{"chord.mid", "o.mid"},
       2,
       "midiprep: chord.mid: 8 notes sounding at 0.000 s (bar 1, beat 1): channel 0: C4 D4 E4 F4 "
       "G4 A4 B4 "
       "C5\n"
       "midiprep: dropped: nothing\n"
       "midiprep: peak polyphony: 8\n"
       "midiprep: more than 7 notes sound at once; nothing written: use --fit, or --info to "
       "choose channels (--allow-overflow writes anyway)\n"},
      {{"--allow-overflow", "chord.mid", "o.mid"},
       0,
       "midiprep: chord.mid: 8 notes sounding at 0.000 s (bar 1, beat 1): channel 0: C4 D4 E4 F4 "
       "G4 A4 B4 "
       "C5\n"
       "midiprep: dropped: nothing\n"
       "midiprep: peak polyphony: 8\n"
       "midiprep: end: a rest of 0.500 s kept after the last note; the song ends at 0.500 s (bar "
       "1, "
       "beat 2), its end of track\n"
       "midiprep: wrote o.mid: 8 note events, retimed to 3 ms units\n"},
      {{"seq.mid", "seq0.mid"},
       0,
       "midiprep: dropped: 17 controller, 9 pitch bend, 1 program change, 1 system exclusive, 3 "
       "tempo (folded into the timing)\n"
       "midiprep: peak polyphony: 1\n"
       "midiprep: end: no rest after the last note; the song ends at 4.292 s (bar 3, beat 1.24), "
       "its "
       "end of track\n"
       "midiprep: wrote seq0.mid: 16 note events, retimed to 3 ms units\n"},
  };
  // All cases run in one directory, so o.mid remains once the --allow-overflow case has written
  // it. A case that must leave no output belongs in the hostile input test, which has a directory
  // for each case.
  for (const auto& c : cases) {
    const ProcessResult result = runProcess(MIDIPREP_BINARY, c.args, dir.path());
    EXPECT_EQ(result.status, c.status) << c.err;
    EXPECT_EQ(result.err, c.err);
  }
  EXPECT_FALSE(fs::exists(dir.path() / "none.mid"));
  // The case that names seq.mid as both input and output must have left it byte for byte as it
  // was, not truncated before the refusal.
  EXPECT_EQ(readFile(dir.path() / "seq.mid"), asText(sequencerFile()));
  const ProcessResult help = runProcess(MIDIPREP_BINARY, {"--help"}, dir.path());
  EXPECT_EQ(help.status, 0);
  // rfind from position 0 can match only at the start, so this asks that the help begin with the
  // usage lines, not merely contain them.
  EXPECT_EQ(
      help.out.rfind(
          "Usage: midiprep [OPTIONS] IN.MID OUT.MID\n   or: midiprep --info [OPTIONS] IN.MID\n", 0),
      0u);
  EXPECT_NE(help.out.find("  --keep-time         keep the ticks"), std::string::npos) << help.out;
}

// A note-on, then 15,999 more in its running status, none ever released.
Bytes endlessChord() {
  Bytes events = noteOn(0, 0);
  // Events without a status byte, 3 bytes each. As 7 and 128 have no common factor, the notes pass
  // through all 128 numbers before one returns, so the first eight are distinct: 0, 7, 14 and on
  // to 49, C-1 to C#3. Notes struck again while sounding count again, hence a peak of 16,000.
  for (int i = 1; i < 16000; ++i) {
    events = join({events, event(1, {static_cast<std::uint8_t>(i * 7 % 128), 100})});
  }
  return smf0(96, {events, endOfTrack()});
}

// The same notes as midiprep writes them with the ticks kept.
Bytes endlessChordWritten() {
  Bytes events = noteOn(0, 0);
  for (int i = 1; i < 16000; ++i) {
    // noteOn writes the status byte each time, so the comparison also holds midiprep to writing
    // running status out in full. The default velocity, 100, is the one endlessChord gives.
    events = join({events, noteOn(1, static_cast<std::uint8_t>(i * 7 % 128))});
  }
  return smf0(96, {events, endOfTrack()});
}

// Twenty chords one after another, of 8 to 11 notes, each released before
// the next.
Bytes manyChords() {
  Bytes events;
  // Chord k starts at tick (2k + 1) * 96 and is released 96 ticks later. Only the first event of a
  // group carries the delta-time, so its notes start and stop together. placeLines repeats this
  // layout and the size 8 + k % 4, and the two must change together.
  for (int k = 0; k < 20; ++k) {
    const int size = 8 + k % 4;
    for (int i = 0; i < size; ++i) events = join({events, noteOn(i == 0 ? 96 : 0, 50 + i)});
    for (int i = 0; i < size; ++i) events = join({events, noteOff(i == 0 ? 96 : 0, 50 + i)});
  }
  return smf0(96, {events, endOfTrack()});
}

// Twelve note-offs of a note that never sounded, around one note.
Bytes strayOffs() {
  Bytes events = noteOn(0, 60);
  // The stray note-offs fall at ticks 10 to 120 and the real one at 130. Once they are left out,
  // their delta-times must be added to the next event kept, which is why the expected file has
  // noteOff(130, 60).
  for (int i = 0; i < 12; ++i) events = join({events, noteOff(10, 70)});
  return smf0(96, {events, noteOff(10, 60), endOfTrack()});
}

// Ten tracks of one controller each, none with its end-of-track event.
Bytes unendedTracks() {
  Bytes file = header(1, 10, 96);
  // Each track takes 12 bytes, 8 of header and 4 of its one event, so track t (from 0) ends at
  // offset 14 + 12 * (t + 1) = 26 + 12 * t, where the warning places the missing event.
  for (int t = 0; t < 10; ++t) file = join({file, track(event(0, {0xB0, 7, 1}))});
  return file;
}

// At a tempo of 0 kept ticks take no time, but no delta-time reaches across
// the controllers that are dropped.
Bytes tempoZeroGap() {
  // 0x0FFFFFFF is the largest delta-time a MIDI file can hold. Without the two controllers, the
  // note-off would be 2 * 268435455 + 1 = 536870911 ticks after the note-on, more than one
  // delta-time can carry.
  return smf0(96, {tempo(0, 0), noteOn(0, 60), event(0x0FFFFFFF, {0xB0, 7, 1}),
                   event(0x0FFFFFFF, {0xB0, 7, 2}), noteOff(1, 60), endOfTrack()});
}

// The expected lines for `count` chords of manyChords, starting with chord `from`. `prefix` has to
// end in its own blanks, since the note count follows directly.
std::string placeLines(const std::string& prefix, int from, int count) {
  std::string lines;
  // The names of notes 50 to 60, in the order manyChords strikes them. Eleven suffice because a
  // chord has at most 8 + 3 notes.
  const char* names[] = {"D3", "D#3", "E3", "F3", "F#3", "G3", "G#3", "A3", "A#3", "B3", "C4"};
  for (int k = from; k < from + count; ++k) {
    const int size = 8 + k % 4;
    char at[64];
    // A chord starts on quarter 2k + 1, counted from 0, at half a second a quarter and four to a
    // bar. For k = 3 that is quarter 7: 3.500 s, bar 2, beat 4.
    std::snprintf(at, sizeof at, "%.3f s (bar %d, beat %d)", (2 * k + 1) * 0.5, (2 * k + 1) / 4 + 1,
                  (2 * k + 1) % 4 + 1);
    lines += prefix + std::to_string(size) + " notes sounding at " + at + ": channel 0:";
    for (int i = 0; i < size; ++i) lines += std::string(" ") + names[i];
    lines += "\n";
  }
  return lines;
}

// Hostile and crowded files: each refused at once or reported in a few
// lines, whatever its size, with the whole error stream and the written
// file compared.
TEST(MidiprepHostileInput, IsRefusedOrReportedWithinBounds) {
  // The parenthesis is left open: a case closes it directly or first adds the hint about
  // --verbose, which is expected only when places were left out of the list.
  const std::string refusal =
      "midiprep: more than 7 notes sound at once; nothing written: use --fit, or --info to "
      "choose channels (--allow-overflow writes anyway";
  const std::string endlessPlace =
      "midiprep: endless.mid: 8 notes sounding at 0.036 s (bar 1, beat 1.07): channel 0: C-1 G-1 "
      "D0 A0 E1 "
      "B1 F#2 C#3; up to 16000 at 83.328 s (bar 42, beat 3.66)\n"
      "midiprep: dropped: nothing\n"
      "midiprep: peak polyphony: 16000\n";
  const std::string stray =
      "midiprep: stray.mid: track 1, offset 26, tick 10: a note-off of A#4 on channel 0, which "
      "is not sounding; left out\n";
  std::string unended;
  // Only the first five warnings are shown and the others counted, here 10 - 5 = 5. The stray
  // note-offs below follow the same rule, with 12 - 5 = 7 left over.
  for (int t = 0; t < 5; ++t) {
    unended += "midiprep: tracks.mid: track " + std::to_string(t + 1) + ", offset " +
               std::to_string(26 + 12 * t) + ", tick 0: the track has no end-of-track event\n";
  }
  std::string strays;
  for (int i = 0; i < 5; ++i) {
    strays += "midiprep: stray.mid: track 1, offset " + std::to_string(26 + 4 * i) + ", tick " +
              std::to_string(10 * (i + 1)) +
              ": a note-off of A#4 on channel 0, which is not sounding; left out\n";
  }
  const struct {
    std::string name;
    std::vector<std::string> args;
    int status;
    std::string err;
    // Without a value, o.mid must not exist after the run, so a refusal that leaves a partial file
    // behind fails. With one, the bytes are those before midiprep's mark, which the comparison
    // adds.
    std::optional<Bytes> written;  // o.mid, or none
  } cases[] = {
      {"an endless input",
       {"/dev/zero", "o.mid"},
       2,
       "midiprep: /dev/zero: not a MIDI file: it does not start with MThd\n",
       std::nullopt},
      {"a chord that only grows",
       {"endless.mid", "o.mid"},
       2,
       endlessPlace + refusal + ")\n",
       std::nullopt},
      {"a chord that only grows, written anyway",
       {"--keep-time", "--allow-overflow", "endless.mid", "o.mid"},
       0,
       endlessPlace +
           "midiprep: end: no rest after the last note; the song ends at 83.328 s (bar 42, beat "
           "3.66), its end of track\n"
           "midiprep: wrote o.mid: 16000 note events, ticks kept\n",
       endlessChordWritten()},
      {"twenty places over the limit",
       {"many.mid", "o.mid"},
       2,
       "midiprep: many.mid: more than 7 notes sound at once in 20 places; the first:\n" +
           placeLines("midiprep: many.mid:   ", 0, 1) + "midiprep: many.mid: the 3 worst:\n" +
           placeLines("midiprep: many.mid:   ", 3, 1) + placeLines("midiprep: many.mid:   ", 7, 1) +
           placeLines("midiprep: many.mid:   ", 11, 1) +
           "midiprep: dropped: nothing\nmidiprep: peak polyphony: 11\n" + refusal +
           ", --verbose lists every place)\n",
       std::nullopt},
      {"twenty places over the limit, every one listed",
       {"--verbose", "many.mid", "o.mid"},
       2,
       placeLines("midiprep: many.mid: ", 0, 20) +
           "midiprep: dropped: nothing\nmidiprep: peak polyphony: 11\n" + refusal + ")\n",
       std::nullopt},
      {"twelve note-offs of a note not sounding",
       {"--keep-time", "stray.mid", "o.mid"},
       0,
       strays + "midiprep: stray.mid: 7 more note-offs of notes that are not sounding; left out\n"
                "midiprep: dropped: 12 note-off of a note not sounding\n"
                "midiprep: peak polyphony: 1\n"
                "midiprep: end: no rest after the last note; the song ends at 0.677 s (bar 1, "
                "beat 2.35), its end of track\n"
                "midiprep: wrote o.mid: 2 note events, ticks kept\n",
       smf0(96, {noteOn(0, 60), noteOff(130, 60), endOfTrack()})},
      {"ten warnings, five of them shown",
       {"tracks.mid", "o.mid"},
       0,
       unended + "midiprep: tracks.mid: 5 more warnings (--verbose lists them)\n"
                 "midiprep: dropped: 10 controller\n"
                 "midiprep: peak polyphony: 0\n"
                 "midiprep: end: no notes; the song ends at 0.000 s (bar 1, beat 1), its end of "
                 "track\n"
                 "midiprep: wrote o.mid: 0 note events, retimed to 3 ms units\n",
       join({header(0, 1, 1), track(join({retimedTempo(), endOfTrack()}))})},
      {"kept ticks beyond a delta-time's reach",
       {"--keep-time", "zero.mid", "o.mid"},
       2,
       "midiprep: zero.mid: track 1, offset 47, at 0.000 s (bar 1398102, beat 2.32): 536870911 "
       "ticks since the previous event; a MIDI file holds at most 268435455\n",
       std::nullopt},
  };
  for (const auto& c : cases) {
    // A new directory for each case: an o.mid written by an earlier one would otherwise make a
    // later refusal look as if it had written a file.
    TempDir dir;
    writeFile(dir.path() / "endless.mid", asText(endlessChord()));
    writeFile(dir.path() / "many.mid", asText(manyChords()));
    writeFile(dir.path() / "stray.mid", asText(strayOffs()));
    writeFile(dir.path() / "zero.mid", asText(tempoZeroGap()));
    writeFile(dir.path() / "tracks.mid", asText(unendedTracks()));
    const ProcessResult result = runProcess(MIDIPREP_BINARY, c.args, dir.path());
    EXPECT_EQ(result.status, c.status) << c.name;
    EXPECT_EQ(result.err, c.err) << c.name;
    EXPECT_EQ(result.out, "") << c.name;
    if (c.written) {
      // The track, and midiprep's mark after it.
      EXPECT_EQ(readFile(dir.path() / "o.mid"), asText(join({*c.written, preparedMark()})))
          << c.name;
    } else {
      EXPECT_FALSE(fs::exists(dir.path() / "o.mid")) << c.name;
    }
  }
}

#if defined(__SANITIZE_ADDRESS__)
// GCC tells of the sanitizer by a macro, Clang by __has_feature. The latter is tested in an #if of
// its own, because a preprocessor without it could not parse the call even behind a defined() in
// the same condition.
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

TEST(MidiprepHostileInput, SaysWhenMemoryRunsOut) {
  // The sanitizer reserves far more address space for its shadow memory than the limit below
  // grants, so the program would fail before it read the file.
  if (kAddressSanitizer) GTEST_SKIP() << "the address sanitizer needs more address space";
  // Twelve million note events need about 110 MB of address space (the
  // file held as it was read, room for the file written); the run gets 64 MB.
  const Bytes pair = join({noteOn(1, 60), noteOff(1, 60)});
  Bytes events;
  // Reserved and filled in place: join, used for the small files above, copies all the events so
  // far on each call, which would take far too long over six million rounds. The result is
  // 6,000,000 * 8 = 48,000,000 bytes.
  events.reserve(6'000'000 * pair.size());
  for (int i = 0; i < 6'000'000; ++i) events.insert(events.end(), pair.begin(), pair.end());
  TempDir dir;
  writeFile(dir.path() / "big.mid",
            asText(join({header(0, 1, 96), track(join({events, endOfTrack()}))})));
  // ulimit counts in KiB, so 65536 is 64 MiB. It is set in a shell of its own so that the test
  // program keeps its memory, and exec puts midiprep in the shell's place, so the status read
  // below is midiprep's own.
  const ProcessResult result = runProcess(
      "/bin/sh",
      {"-c", std::string("ulimit -v 65536 && exec ") + MIDIPREP_BINARY + " big.mid o.mid"},
      dir.path());
  EXPECT_EQ(result.status, 2);
  // Running out of memory has to end like the other refusals, with status 2, one line that names
  // the file and no output, not with an uncaught exception or a signal.
  EXPECT_EQ(result.err, "midiprep: big.mid: not enough memory to prepare it\n");
  EXPECT_FALSE(fs::exists(dir.path() / "o.mid"));
}

}  // namespace
}  // namespace notepack::testing
