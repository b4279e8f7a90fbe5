#include "fit_stage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fit_report.hpp"
#include "heard_notes.hpp"
#include "midi_build.hpp"
#include "prepare.hpp"
#include "run_control.hpp"
#include "three_track_fit.hpp"

namespace notepack::midiprep {
namespace {

using namespace notepack::testing;  // the builders

MidiFile read(const Bytes& bytes) {
  std::vector<std::string> warnings;
  MidiFile file = parseMidiFile(bytes, warnings);
  EXPECT_TRUE(warnings.empty());
  return file;
}

Bytes fittedFile(const MidiFile& file, const FitStage& stage) {
  return prepare(file, fittedInstants(file, stage.notes, stage.result), {true}).file;
}

SongPlaces placesOf(const MidiFile& file, const FitStage& stage) {
  return SongPlaces(file, reportedInstants(stage.notes.notes, stage.result));
}

FitOptions voices(int n) {
  FitOptions options;
  options.voices = n;
  return options;
}

TEST(FitStage, WritesTheFittedSong) {
  const MidiFile file = read(kThreeTracks);
  const FitStage stage = fitSong(file, voices(2));
  EXPECT_EQ(stage.result.peakBefore, 3);
  EXPECT_EQ(stage.result.peakAfter, 2);
  const Prepared p = prepare(file, fittedInstants(file, stage.notes, stage.result), {true});
  EXPECT_EQ(p.peak, 2);
  EXPECT_EQ(p.file, kThreeTracksFitted);
  EXPECT_EQ(removedSong(removedSound(stage.notes, stage.result)), kThreeTracksRemoved);
}

TEST(FitStage, LeavesASongThatFitsAlone) {
  const MidiFile file = read(kThreeTracks);
  const FitStage stage = fitSong(file, voices(3));
  EXPECT_FALSE(stage.result.changed);
  EXPECT_EQ(fittedFile(file, stage), prepare(file, {true}).file);
}

TEST(FitReport, SummarisesAndListsEveryChange) {
  const MidiFile file = read(kThreeTracks);
  const FitOptions options = voices(2);
  const FitStage stage = fitSong(file, options);
  const SongPlaces places = placesOf(file, stage);
  EXPECT_EQ(fitSummary(stage.notes.notes, stage.result, options, places), kThreeTracksFitSummary);
  EXPECT_EQ(fitChangesTable(stage.notes.notes, stage.result, places, options.drumChannels),
            kThreeTracksChanges);
}

TEST(FitReport, SaysSoWhenTheSongFits) {
  const MidiFile file = read(kThreeTracks);
  const FitStage stage = fitSong(file, voices(3));
  const SongPlaces places = placesOf(file, stage);
  EXPECT_EQ(fitSummary(stage.notes.notes, stage.result, voices(3), places),
            "midiprep: fit into 3 voices: peak 3, already fits; nothing changed\n");
  EXPECT_EQ(fitChangesTable(stage.notes.notes, stage.result, places, 1u << 9),
            "time\tbar:beat\ttrack\tchannel\tnote\taction\tms cut\treason\n");
}

TEST(FitReport, NamesEachLossyInstantOnceWithItsWorstNote) {
  // Two notes lose sound at instant 4, one at 2: the instant's figure is
  // their sum, named by the larger; the instant that lost more comes first.
  const std::vector<FitNote> notes = {{0, 4, 0, 40, 1, 60, 0},
                                      {0, 9, 0, 90, 2, 62, 0},
                                      {4, 9, 40, 90, 3, 64, 0},
                                      {2, 5, 20, 50, 4, 66, 0}};
  FitResult fit;
  fit.outcomes = {{Fate::kShortened, 4, 40, 4, 0},
                  {Fate::kShortened, 4, 40, 4, 0},
                  {Fate::kKept, 9, 90, 0, 0},
                  {Fate::kDropped, 5, 50, 2, 0}};
  const FitDigest d = digest(notes, fit);
  ASSERT_EQ(d.worst.size(), 2u);
  EXPECT_EQ(d.worst[0].instant, 4u);
  EXPECT_EQ(d.worst[0].units, 50u);  // 0 from the first note, 50 from the second
  EXPECT_EQ(d.worst[0].note, 1u);
  EXPECT_EQ(d.worst[0].notes, 2u);
  EXPECT_EQ(d.worst[1].instant, 2u);
  EXPECT_EQ(d.worst[1].units, 30u);
  const FitDigest first = digest(notes, fit, 1);
  ASSERT_EQ(first.worst.size(), 1u);
  EXPECT_EQ(first.worst[0].instant, 4u);

  // Equal losses: the earlier instant first, whatever the order of notes.
  const std::vector<FitNote> equal = {
      {6, 9, 60, 90, 0, 60, 0}, {3, 6, 30, 60, 0, 62, 0}, {8, 9, 80, 90, 0, 64, 0}};
  FitResult dropped;
  dropped.outcomes = {
      {Fate::kDropped, 9, 90, 6, 0}, {Fate::kDropped, 6, 60, 3, 0}, {Fate::kDropped, 9, 90, 8, 0}};
  std::vector<std::uint32_t> instants;
  for (const Loss& loss : digest(equal, dropped, 2).worst) instants.push_back(loss.instant);
  EXPECT_EQ(instants, (std::vector<std::uint32_t>{3, 6}));
  instants.clear();
  for (const Loss& loss : digest(equal, dropped).worst) instants.push_back(loss.instant);
  EXPECT_EQ(instants, (std::vector<std::uint32_t>{3, 6, 8}));
}

// Random multi-track files as sequencers write them: a tempo map with
// changes, tracks of chords and lines on their own channels, drums, doubled
// parts, a note-on of velocity 0 for a note-off now and then, and now and
// then a note left sounding at the end.
Bytes randomFile(std::mt19937& random) {
  const std::uint16_t divisions[] = {96, 120, 480};
  const std::uint16_t division = divisions[random() % 3];
  const auto pick = [&](unsigned lowest, unsigned highest) {
    return lowest + static_cast<unsigned>(random() % (highest - lowest + 1));
  };
  const unsigned tracks = pick(2, 5);
  Bytes chunks;
  for (unsigned t = 0; t < tracks; ++t) {
    struct Timed {
      std::uint32_t tick;
      bool on;
      std::uint8_t key;
    };
    std::vector<Timed> events;
    const std::uint8_t channel = t == tracks - 1 && tracks > 2 ? 9 : static_cast<std::uint8_t>(t);
    std::uint32_t tick = pick(0, division);
    for (unsigned step = pick(10, 60); step > 0; --step) {
      const unsigned length = pick(1, division * 2);
      for (unsigned v = pick(1, 4); v > 0; --v) {
        const std::uint32_t start = tick + pick(0, 2);
        const auto key = static_cast<std::uint8_t>(pick(30, 90));
        events.push_back({start, true, key});
        if (step > 1 || random() % 3 != 0) events.push_back({start + length, false, key});
      }
      tick += pick(1, division);
    }
    std::stable_sort(events.begin(), events.end(), [](const Timed& a, const Timed& b) {
      return a.tick != b.tick ? a.tick < b.tick : !a.on && b.on;
    });
    Bytes body;
    if (t == 0) body = join({tempo(0, pick(250000, 900000)), meta(0, 0x58, {3, 2, 24, 8})});
    std::uint32_t now = 0;
    for (const Timed& e : events) {
      const std::uint32_t delta = e.tick - now;
      now = e.tick;
      if (e.on) {
        body = join({body, noteOn(delta, e.key, static_cast<std::uint8_t>(pick(1, 127)), channel)});
      } else if (random() % 4 == 0) {
        body = join({body, noteOn(delta, e.key, 0, channel)});
      } else {
        body = join({body, noteOff(delta, e.key, 64, channel)});
      }
      if (t == 0 && random() % 16 == 0) body = join({body, tempo(0, pick(250000, 900000))});
    }
    chunks = join({chunks, track(join({body, endOfTrack()}))});
  }
  return join({header(1, static_cast<std::uint16_t>(tracks), division), chunks});
}

// The converter's largest count of sounding notes, read from its log.
int loggedPeak(const std::string& log) {
  std::istringstream lines(log);
  int count = 0;
  int peak = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("NOTE ON:") != std::string::npos) peak = std::max(peak, ++count);
    if (line.find("NOTE OFF:") != std::string::npos) --count;
  }
  return peak;
}

TEST(FitProperty, RandomFilesConvertWithOnlyTheirOwnNotes) {
  for (std::uint32_t seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const Bytes bytes = randomFile(random);
    const MidiFile file = read(bytes);
    const FitOptions options = voices(1 + static_cast<int>(seed % 7));
    const FitStage stage = fitSong(file, options);
    const Prepared prepared =
        prepare(file, fittedInstants(file, stage.notes, stage.result), {true});
    ASSERT_FALSE(prepared.gap.has_value());
    const Bytes& written = prepared.file;

    const MemoryRun run = convertInMemory(written, "FIT.MID");
    ASSERT_EQ(run.status, 0) << run.log.substr(run.log.size() -
                                               std::min<std::size_t>(300, run.log.size()));
    EXPECT_LE(loggedPeak(run.log), options.voices);

    const std::vector<HeardNote> original = heardNotes(bytes);
    const std::vector<HeardNote> fitted = heardNotes(written);
    EXPECT_TRUE(notesNotOf(fitted, original).empty());
    if (!stage.result.changed) {
      EXPECT_EQ(written, prepare(file, {true}).file);
    }
    EXPECT_EQ(stage.result.topLineKept, stage.result.topLine);
  }
}

}  // namespace
}  // namespace notepack::midiprep
