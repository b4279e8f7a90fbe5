// The voice fit on random multi-track files: what it writes, converted by
// the converter, never holds more notes at once than it was asked for, and
// keeps the fit's other promises.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fit_stage.hpp"
#include "fit_test_files.hpp"
#include "heard_notes.hpp"
#include "midi_build.hpp"
#include "prepare.hpp"
#include "run_control.hpp"
#include "smf.hpp"

namespace notepack::midiprep {
namespace {

using namespace notepack::testing;  // the builders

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
    if (t == 0)
      body = join({tempo(0, pick(250000, 900000)), meta(0, kMetaTimeSignature, {3, 2, 24, 8})});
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
    const MidiFile whole = readClean(bytes);
    MidiFile file = whole;  // the fit takes the notes out of it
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
      EXPECT_EQ(written, prepare(whole, {true}).file);
    }
    // The lines as promised.
    EXPECT_EQ(stage.result.topLineKept, stage.result.topLine);
    EXPECT_EQ(stage.result.bassLineKept, stage.result.bassLine);
    // The same file, fitted again, gives the same bytes.
    MidiFile copy = whole;
    const FitStage again = fitSong(copy, options);
    EXPECT_EQ(prepare(copy, fittedInstants(copy, again.notes, again.result), {true}).file, written);
  }
}

}  // namespace
}  // namespace notepack::midiprep
