#include "fit_stage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

TEST(FitReport, SaysWhenAChannelLostMostOfItsNotesToUnisons) {
  // A bass on channel 1 doubles the lowest note of channel 0's longer
  // chords: every bass note is merged away, unless --priority ranks it first.
  const MidiFile file = read(join(
      {header(1, 2, 96),
       track(join({tempo(0, 288000), noteOn(0, 48), noteOn(0, 60), noteOn(0, 67), noteOff(100, 48),
                   noteOff(0, 60), noteOff(0, 67), noteOn(0, 43), noteOn(0, 59), noteOn(0, 67),
                   noteOff(100, 43), noteOff(0, 59), noteOff(0, 67), endOfTrack()})),
       track(join({noteOn(0, 48, 100, 1), noteOff(50, 48, 64, 1), noteOn(50, 43, 100, 1),
                   noteOff(50, 43, 64, 1), endOfTrack()}))}));
  const std::string line =
      "midiprep: channel 1 lost 2 of 2 notes to unisons with channel 0; --priority 1 keeps "
      "them\n";
  FitOptions options = voices(2);
  FitStage stage = fitSong(file, options);
  EXPECT_NE(fitSummary(stage.notes.notes, stage.result, options, placesOf(file, stage)).find(line),
            std::string::npos);
  options.priority = {1};
  stage = fitSong(file, options);
  EXPECT_EQ(stage.result.merged, 2u);
  EXPECT_EQ(stage.result.outcomes[0].fate, Fate::kMerged);  // now channel 0's 48
  EXPECT_EQ(fitSummary(stage.notes.notes, stage.result, options, placesOf(file, stage))
                .find("notes to unisons"),
            std::string::npos);
  // The rule by time keeps the longest whatever the priority, and says
  // which rule would keep them.
  options.rule = GiveWayRule::kTime;
  stage = fitSong(file, options);
  EXPECT_NE(fitSummary(stage.notes.notes, stage.result, options, placesOf(file, stage))
                .find("midiprep: channel 1 lost 2 of 2 notes to unisons with channel 0; "
                      "--give-way loss --priority 1 keeps them\n"),
            std::string::npos);
}

TEST(FitReport, NamesEachLossyInstantOnceWithItsWorstNote) {
  // Two notes lose sound at instant 4, one at 2: the instant's figure is
  // their sum, named by the larger; the instant that lost more comes first.
  const std::vector<FitNote> notes = {{0, 4, 0, 40, 1, 60, 0},
                                      {0, 9, 0, 90, 2, 62, 0},
                                      {4, 9, 40, 90, 3, 64, 0},
                                      {2, 5, 20, 50, 4, 66, 0}};
  FitResult fit;
  fit.outcomes = {{Fate::kShortened, Reason::kGaveWay, 4, 40, 4, 0},
                  {Fate::kShortened, Reason::kGaveWay, 4, 40, 4, 0},
                  {Fate::kKept, Reason::kNone, 9, 90, 0, 0},
                  {Fate::kDropped, Reason::kNewNote, 5, 50, 2, 0}};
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
  dropped.outcomes = {{Fate::kDropped, Reason::kNewNote, 9, 90, 6, 0},
                      {Fate::kDropped, Reason::kNewNote, 6, 60, 3, 0},
                      {Fate::kDropped, Reason::kNewNote, 9, 90, 8, 0}};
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

// The written notes that the fit cut (they end more than half a unit before
// the note of the original they come from) and that last less than
// `least` seconds.
std::vector<HeardNote> cutShorterThan(const std::vector<HeardNote>& fitted,
                                      const std::vector<HeardNote>& original, double least) {
  constexpr double kHalfUnit = 0.0015 + 1e-9;
  std::vector<bool> used(original.size(), false);
  std::vector<HeardNote> short_;
  for (const HeardNote& n : fitted) {
    for (std::size_t k = 0; k < original.size(); ++k) {
      const HeardNote& o = original[k];
      if (used[k] || o.channel != n.channel || o.key != n.key ||
          std::fabs(o.start - n.start) > kHalfUnit || n.end > o.end + kHalfUnit)
        continue;
      used[k] = true;
      if (n.end < o.end - kHalfUnit && n.end - n.start < least - 1e-9) short_.push_back(n);
      break;
    }
  }
  return short_;
}

TEST(FitProperty, RandomFilesKeepEveryPromise) {
  for (std::uint32_t seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const Bytes bytes = randomFile(random);
    const MidiFile file = read(bytes);
    FitOptions options = voices(1 + static_cast<int>(seed % 7));
    const bool byTime = seed % 2 == 1;
    options.rule = byTime ? GiveWayRule::kTime : GiveWayRule::kLoss;
    options.minNoteMs = byTime ? 20 : 30;
    const FitStage stage = fitSong(file, options);
    const Prepared prepared =
        prepare(file, fittedInstants(file, stage.notes, stage.result), {true});
    ASSERT_FALSE(prepared.gap.has_value());
    const Bytes& written = prepared.file;

    // The peak as the converter counts it.
    const MemoryRun run = convertInMemory(written, "FIT.MID");
    ASSERT_EQ(run.status, 0) << run.log.substr(run.log.size() -
                                               std::min<std::size_t>(300, run.log.size()));
    EXPECT_LE(loggedPeak(run.log), options.voices);

    // Nothing invented, and by loss nothing cut below the minimum.
    const std::vector<HeardNote> original = heardNotes(bytes);
    const std::vector<HeardNote> fitted = heardNotes(written);
    EXPECT_TRUE(notesNotOf(fitted, original).empty());
    if (!byTime) {
      for (const HeardNote& n : cutShorterThan(fitted, original, 0.030))
        ADD_FAILURE() << "channel " << n.channel << " key " << n.key << " cut to "
                      << (n.end - n.start) * 1000 << " ms at " << n.start << " s";
    }
    EXPECT_TRUE(addsOnlyTheClosingNoteOff(written));
    // A song that fits is written as without the fit.
    if (!stage.result.changed) {
      EXPECT_EQ(written, prepare(file, {true}).file);
    }
    // The lines as promised.
    EXPECT_EQ(stage.result.topLineKept, stage.result.topLine);
    EXPECT_EQ(stage.result.bassLineKept, stage.result.bassLine);
    // The same file, fitted again, gives the same bytes.
    const FitStage again = fitSong(file, options);
    EXPECT_EQ(prepare(file, fittedInstants(file, again.notes, again.result), {true}).file, written);
  }
}

}  // namespace
}  // namespace notepack::midiprep
