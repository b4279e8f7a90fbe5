#include "voice_fit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "fit_measures.hpp"

namespace notepack::midiprep {
namespace {

// A note one instant per driver unit: positions equal units.
FitNote note(std::uint64_t start, std::uint64_t end, int channel, int key) {
  return {static_cast<std::uint32_t>(start),  static_cast<std::uint32_t>(end), start, end,
          static_cast<std::uint8_t>(channel), static_cast<std::uint8_t>(key),  0};
}

// Every channel a drum channel: no lines to protect and no unisons, so that
// only the order of giving way decides.
FitOptions allDrums(int voices, GiveWayRule rule = GiveWayRule::kTime) {
  FitOptions options;
  options.voices = voices;
  options.drumChannels = 0xFFFF;
  options.rule = rule;
  return options;
}

// The options of the rule by time left, with its minimum of 20 ms.
FitOptions pitched(int voices, std::vector<int> priority = {}, int minNoteMs = 20) {
  FitOptions options;
  options.voices = voices;
  options.priority = std::move(priority);
  options.minNoteMs = minNoteMs;
  options.rule = GiveWayRule::kTime;
  return options;
}

// The options of the rule by loss, with its minimum of 30 ms.
FitOptions byLoss(int voices, std::vector<int> priority = {}) {
  FitOptions options;
  options.voices = voices;
  options.priority = std::move(priority);
  return options;
}

// A fate as the cases below write it: "kept", "dropped", "merged into 2",
// "ends at 10" (the instant of its new note-off).
std::string describe(const NoteOutcome& out) {
  switch (out.fate) {
    case Fate::kKept:
      return "kept";
    case Fate::kDropped:
      return "dropped";
    case Fate::kMerged:
      return "merged into " + std::to_string(out.mergedInto);
    case Fate::kShortened:
      return "ends at " + std::to_string(out.endAt);
  }
  return "?";
}

struct RuleCase {
  const char* name;
  std::vector<FitNote> notes;
  FitOptions options;
  std::vector<std::string> fates;  // one per note
};

std::string caseName(const ::testing::TestParamInfo<RuleCase>& info) {
  return info.param.name;
}

class FitRule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(FitRule, DecidesEveryNote) {
  const RuleCase& c = GetParam();
  const FitResult result = fitVoices(c.notes, c.options);
  std::vector<std::string> fates;
  for (const NoteOutcome& out : result.outcomes) fates.push_back(describe(out));
  EXPECT_EQ(fates, c.fates);
  EXPECT_LE(result.peakAfter, c.options.voices);
}

const std::vector<FitNote> kTopBassAndMiddle = {note(0, 50, 0, 72), note(0, 50, 0, 48),
                                                note(0, 100, 0, 60), note(10, 20, 1, 62)};

// Top 72 and bass 48 protected throughout; channel 1's 60 has 10 units left
// at unit 10, channel 2's newcomer 62 has 90.
const std::vector<FitNote> kMiddleVoices = {note(0, 100, 0, 72), note(0, 100, 0, 48),
                                            note(0, 20, 1, 60), note(10, 100, 2, 62)};

const RuleCase kRuleCases[] = {
    {"AlreadyFitsIsLeftAlone",
     {note(0, 10, 0, 60), note(0, 10, 3, 60), note(5, 20, 9, 36)},
     pitched(3),
     {"kept", "kept", "kept"}},
    {"UnisonKeepsTheLongestThenTheLowerChannel",
     {note(0, 10, 0, 60), note(0, 20, 2, 60), note(0, 20, 1, 60), note(0, 5, 9, 40),
      note(0, 5, 9, 41)},
     pitched(2),
     {"merged into 2", "merged into 2", "kept", "kept", "dropped"}},
    {"TopAndBassOutlastLongerMiddleNotes",
     kTopBassAndMiddle,
     pitched(2),
     {"kept", "kept", "dropped", "dropped"}},
    {"TopLineEndsWhenAHigherNoteStarts",
     {note(0, 100, 0, 72), note(0, 100, 0, 48), note(50, 60, 1, 76)},
     pitched(2),
     {"ends at 50", "kept", "kept"}},
    {"OnlyTheTopLineWithOneVoice",
     {note(0, 100, 0, 48), note(0, 50, 0, 72), note(50, 100, 0, 40)},
     pitched(1),
     {"dropped", "kept", "kept"}},
    {"DrumsGiveWayFirst",
     {note(0, 100, 9, 36), note(0, 100, 0, 48), note(0, 100, 0, 72), note(10, 15, 1, 60)},
     pitched(3),
     {"ends at 10", "kept", "kept", "kept"}},
    {"LeastTimeLeftGivesWay", kMiddleVoices, pitched(3), {"kept", "kept", "ends at 10", "kept"}},
    {"LowerPriorityGivesWay", kMiddleVoices, pitched(3, {1}), {"kept", "kept", "kept", "dropped"}},
    {"ListedPriorityOrderCounts",
     kMiddleVoices,
     pitched(3, {2, 1}),
     {"kept", "kept", "ends at 10", "kept"}},
    {"TooShortARestIsDroppedWhole",
     {note(0, 100, 0, 72), note(0, 100, 0, 48), note(0, 20, 1, 60), note(6, 100, 2, 62)},
     pitched(3),
     {"kept", "kept", "dropped", "kept"}},
    {"MinimumLengthIsAnOption",
     {note(0, 100, 0, 72), note(0, 100, 0, 48), note(0, 20, 1, 60), note(6, 100, 2, 62)},
     pitched(3, {}, 10),
     {"kept", "kept", "ends at 6", "kept"}},
    // Within one unit a note does not sound, but would take a voice.
    {"NoteOfNoUnitsGoesFirst",
     {{0, 2, 0, 0, 0, 90, 0}, {0, 9, 0, 50, 0, 40, 0}, {1, 9, 0, 50, 1, 60, 0}},
     pitched(2),
     {"dropped", "kept", "kept"}},
    {"NewcomerBelowEverySoundingNoteIsDropped",
     {note(0, 40, 3, 50), note(0, 30, 4, 51), note(10, 25, 1, 52)},
     allDrums(2),
     {"kept", "kept", "dropped"}},
    {"EqualTermsTheHigherChannelGivesWay",
     {note(0, 40, 3, 50), note(0, 40, 2, 50), note(10, 80, 5, 52)},
     allDrums(2),
     {"ends at 10", "kept", "kept"}},
    {"EqualChannelTheHigherKeyGivesWay",
     {note(0, 40, 3, 51), note(0, 40, 3, 50), note(10, 80, 5, 52)},
     allDrums(2),
     {"ends at 10", "kept", "kept"}},
    // The chord of unit 10 spans instants 10 and 11. Decided one instant at a
    // time, the long note would end at 10 for a chord note that its own
    // partner then pushes out; decided together, the short chord note gives
    // way and the long note sounds up to the instant the count passes 1.
    {"ChordIsDecidedTogether",
     {{0, 100, 0, 100, 0, 50, 0}, {10, 200, 10, 200, 1, 51, 0}, {11, 300, 10, 300, 2, 52, 0}},
     allDrums(1),
     {"ends at 11", "dropped", "kept"}},
    // A note that ends inside the chord's unit, before the instant where the
    // count would pass the limit, keeps its end.
    {"NoteEndingWithinTheUnitIsLeftWhole",
     {{0, 11, 0, 10, 0, 50, 0},
      {0, 100, 0, 100, 1, 51, 0},
      {10, 50, 10, 50, 2, 52, 0},
      {12, 300, 10, 300, 3, 53, 0}},
     allDrums(2),
     {"kept", "kept", "dropped", "kept"}},
};

INSTANTIATE_TEST_SUITE_P(Rules, FitRule, ::testing::ValuesIn(kRuleCases), caseName);

// A long drum and the lines against a short newcomer, under both rules.
const std::vector<FitNote> kLongDrum = {note(0, 100, 9, 36), note(0, 100, 0, 48),
                                        note(0, 100, 0, 72), note(10, 15, 1, 60)};

// Cut at unit 200: the first note has 50 units left, all of them later than
// 300 ms after its onset; the second 30, all of them within it.
const std::vector<FitNote> kEarlyAndLateSound = {note(0, 250, 3, 50), note(190, 230, 4, 51),
                                                 note(200, 600, 5, 52)};

// A chord of three on channel 0 and a note of channel 1 as long: two voices
// are left beside the lines 67 and 60.
const std::vector<FitNote> kChordAndOther = {note(0, 100, 0, 60), note(0, 100, 0, 64),
                                             note(0, 100, 0, 67), note(0, 100, 1, 62)};

// 72 is the top for 5 units (15 ms) before 76 comes.
const std::vector<FitNote> kBriefTop = {note(0, 200, 0, 48), note(0, 200, 1, 72),
                                        note(5, 200, 2, 76)};

// Channel 2's 60 doubles channel 1's, 3 units (9 ms) later; channel 3's 62
// is shorter.
const std::vector<FitNote> kDoubling = {note(0, 100, 0, 72), note(0, 100, 0, 48),
                                        note(0, 100, 1, 60), note(3, 100, 2, 60),
                                        note(3, 50, 3, 62)};

const std::vector<FitNote> kUnisonOfTwo = {note(0, 10, 0, 60), note(0, 20, 1, 60)};

const RuleCase kLossCases[] = {
    {"DrumsCompeteOnEqualTerms", kLongDrum, byLoss(3), {"kept", "kept", "kept", "dropped"}},
    {"DrumsGiveWayFirstByTime", kLongDrum, pitched(3), {"ends at 10", "kept", "kept", "kept"}},
    {"LaterSoundCountsHalf",
     kEarlyAndLateSound,
     allDrums(2, GiveWayRule::kLoss),
     {"ends at 200", "kept", "kept"}},
    {"LeastTimeLeftByTime", kEarlyAndLateSound, allDrums(2), {"kept", "ends at 200", "kept"}},
    {"InnerNoteOfAChordGoesFirst", kChordAndOther, byLoss(3), {"kept", "dropped", "kept", "kept"}},
    {"HigherChannelGoesFirstByTime",
     kChordAndOther,
     pitched(3),
     {"kept", "kept", "kept", "dropped"}},
    {"BriefTopIsNotProtectedNorCut", kBriefTop, byLoss(2), {"kept", "dropped", "kept"}},
    {"BriefTopIsCutToASliverByTime", kBriefTop, pitched(2), {"kept", "ends at 5", "kept"}},
    {"DoublingGivesWayFirst", kDoubling, byLoss(4), {"kept", "kept", "kept", "dropped", "kept"}},
    {"DoublingIsNoMatterByTime",
     kDoubling,
     pitched(4),
     {"kept", "kept", "kept", "kept", "dropped"}},
    {"UnisonOnTheChannelRankedFirst", kUnisonOfTwo, byLoss(1, {0}), {"kept", "merged into 0"}},
    {"UnisonOnTheLongestNote", kUnisonOfTwo, byLoss(1), {"merged into 1", "kept"}},
    {"UnisonIgnoresPriorityByTime", kUnisonOfTwo, pitched(1, {0}), {"merged into 1", "kept"}},
};

INSTANTIATE_TEST_SUITE_P(LossOrTime, FitRule, ::testing::ValuesIn(kLossCases), caseName);

TEST(FitReasons, SayWhyEachNoteChanged) {
  // The doubling dropped, and beside it a note of no units, a unison, a
  // newcomer dropped, a note cut and one dropped for the minimum.
  const FitResult doubled = fitVoices(kDoubling, byLoss(4));
  EXPECT_EQ(doubled.outcomes[3].reason, Reason::kDoubling);
  // At unit 5 76 comes as the new top: 72 and channel 1's 60 have sounded
  // 15 ms, too little to be cut, and nothing else can make room, so the one
  // that loses less is dropped. Then the short newcomers lose less than 72
  // would, until 56 comes, longer than what 72 has left.
  const std::vector<FitNote> notes = {
      note(0, 300, 0, 72), note(0, 300, 0, 40), note(0, 200, 1, 60),
      note(0, 100, 2, 60), note(5, 5, 3, 50),   note(5, 400, 4, 76),
      note(20, 40, 5, 54), note(50, 60, 5, 55), note(100, 1000, 5, 56)};
  const FitResult result = fitVoices(notes, byLoss(3));
  std::vector<Reason> reasons;
  for (const NoteOutcome& out : result.outcomes) reasons.push_back(out.reason);
  EXPECT_EQ(reasons, (std::vector<Reason>{Reason::kGaveWay, Reason::kNone, Reason::kBelowMinimum,
                                          Reason::kUnison, Reason::kNoUnit, Reason::kNone,
                                          Reason::kNewNote, Reason::kNewNote, Reason::kNone}));
}

// The bound counted edge by edge: every onset and end of the notes not
// merged, in order of units, and min(voices, sounding) over each stretch.
std::uint64_t boundByEdges(const std::vector<FitNote>& notes, const FitResult& r, int voices) {
  std::vector<std::pair<std::uint64_t, int>> edges;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    if (r.outcomes[i].fate == Fate::kMerged) continue;
    edges.push_back({notes[i].startUnit, 1});
    edges.push_back({notes[i].endUnit, -1});
  }
  std::sort(edges.begin(), edges.end());
  std::uint64_t bound = 0;
  std::uint64_t now = 0;
  int sounding = 0;
  for (const auto& [unit, change] : edges) {
    bound += static_cast<std::uint64_t>(std::min(voices, sounding)) * (unit - now);
    now = unit;
    sounding += change;
  }
  return bound;
}

TEST(FitFigures, CountTimeAgainstTheBound) {
  // With the unison counted once, three notes from 0 to 10 and two from 10
  // to 20: 50 units of sound, at most 40 of them playable on two voices.
  const std::vector<FitNote> notes = {note(0, 20, 0, 72), note(0, 20, 0, 48), note(0, 10, 1, 60),
                                      note(0, 5, 2, 60)};
  const FitResult result = fitVoices(notes, pitched(2));
  EXPECT_TRUE(result.changed);
  EXPECT_EQ(result.peakBefore, 4);
  EXPECT_EQ(result.peakAfter, 2);
  EXPECT_EQ(result.merged, 1u);  // the unison 60
  EXPECT_EQ(result.dropped, 1u);
  EXPECT_EQ(result.kept, 2u);
  EXPECT_EQ(result.soundingUnits, 50u);
  EXPECT_EQ(result.boundUnits, 40u);
  EXPECT_EQ(result.keptUnits, 40u);
  EXPECT_EQ(result.topLine, 1u);
  EXPECT_EQ(result.topLineKept, 1u);
  EXPECT_EQ(result.bassLine, 1u);
  EXPECT_EQ(result.bassLineKept, 1u);

  // Notes whose units do not rise with their instants get the same bound.
  std::vector<FitNote> twoUnits = notes;
  twoUnits[0].endUnit = 15;  // at instant 20, where the second note ends at 20
  std::vector<FitNote> goingBack = notes;
  goingBack[2].startAt = 1;  // after instant 0, yet at unit 0; and later, sooner
  goingBack[2].endAt = 25;
  for (const std::vector<FitNote>& odd : {twoUnits, goingBack}) {
    const FitResult oddResult = fitVoices(odd, pitched(2));
    EXPECT_EQ(oddResult.boundUnits, boundByEdges(odd, oddResult, 2));
  }

  // Chords on few instants, as a timeline's are (instant 0 at unit 0, 1 at
  // 10, 2 at 20), and the same notes with an instant of two units and with
  // units that go back.
  const auto at = [](std::uint32_t start, std::uint32_t end, int channel, int key) {
    return FitNote{start,
                   end,
                   start * 10u,
                   end * 10u,
                   static_cast<std::uint8_t>(channel),
                   static_cast<std::uint8_t>(key),
                   0};
  };
  const std::vector<FitNote> chords = {at(0, 2, 0, 60), at(0, 2, 0, 62), at(0, 1, 1, 64),
                                       at(1, 2, 1, 66), at(1, 2, 2, 68), at(0, 2, 2, 70),
                                       at(1, 2, 3, 72), at(0, 1, 3, 74)};
  std::vector<FitNote> chordTwoUnits = chords;
  chordTwoUnits[2].endUnit = 15;
  // All start at 0; those ending at instant 1 end at unit 30, after those
  // ending at instant 2.
  std::vector<FitNote> chordGoingBack;
  for (FitNote n : chords) {
    n.startAt = 0;
    n.startUnit = 0;
    if (n.endAt == 1) n.endUnit = 30;
    chordGoingBack.push_back(n);
  }
  for (const std::vector<FitNote>& song : {chords, chordTwoUnits, chordGoingBack}) {
    for (const int voices : {2, 7}) {
      const FitResult fitted = fitVoices(song, pitched(voices));
      EXPECT_EQ(fitted.boundUnits, boundByEdges(song, fitted, voices));
    }
  }
}

TEST(FitFigures, PeakCountsOffsBeforeOns) {
  // A note ending where the next starts never sounds with it.
  EXPECT_EQ(peakOf({note(0, 10, 0, 60), note(10, 20, 0, 62), note(10, 20, 1, 64)}), 2);
  EXPECT_EQ(peakOf({note(0, 11, 0, 60), note(10, 20, 0, 62), note(10, 20, 1, 64)}), 3);
  EXPECT_EQ(peakOf({}), 0);
}

// Random multi-track songs: a few channels with chords, lines, doubled parts
// and drums, on instants several of which share a driver unit.
std::vector<FitNote> randomSong(std::mt19937& random) {
  std::uniform_int_distribution<int> channels(1, 6);
  std::uniform_int_distribution<int> length(1, 400);
  std::uniform_int_distribution<int> gap(0, 60);
  std::uniform_int_distribution<int> key(30, 90);
  const int parts = channels(random);
  // Ticks of 1/4 unit: notes on close ticks fall into one unit.
  struct Span {
    std::uint64_t start, end;
    int channel, key;
  };
  std::vector<Span> spans;
  for (int p = 0; p < parts; ++p) {
    const int channel = p == parts - 1 && parts > 2 ? 9 : p;
    std::uint64_t t = static_cast<std::uint64_t>(gap(random));
    while (t < 4000) {
      const int voicesHere = std::uniform_int_distribution<int>(1, 4)(random);
      const std::uint64_t len = static_cast<std::uint64_t>(length(random));
      for (int v = 0; v < voicesHere; ++v) {
        const std::uint64_t jitter = static_cast<std::uint64_t>(random() % 3);
        spans.push_back({t + jitter, t + jitter + len, channel, key(random)});
        if (random() % 5 == 0)
          spans.push_back(
              {t, t + len / 2 + 1, (channel + 1) % 16, spans.back().key});  // a doubling
      }
      t += static_cast<std::uint64_t>(gap(random)) + (random() % 2 == 0 ? len : 0) + 1;
    }
  }
  std::vector<std::uint64_t> ticks;
  for (const Span& s : spans) {
    ticks.push_back(s.start);
    ticks.push_back(s.end);
  }
  std::sort(ticks.begin(), ticks.end());
  ticks.erase(std::unique(ticks.begin(), ticks.end()), ticks.end());
  const auto at = [&](std::uint64_t tick) {
    return static_cast<std::uint32_t>(std::lower_bound(ticks.begin(), ticks.end(), tick) -
                                      ticks.begin());
  };
  std::vector<FitNote> notes;
  for (const Span& s : spans) {
    notes.push_back({at(s.start), at(s.end), (s.start + 2) / 4, (s.end + 2) / 4,
                     static_cast<std::uint8_t>(s.channel), static_cast<std::uint8_t>(s.key), 0});
  }
  std::shuffle(notes.begin(), notes.end(), random);
  return notes;
}

// The count after each instant's note-ons, the offs taken first.
int countedPeak(const std::vector<FitNote>& notes, const FitResult& r) {
  std::map<std::uint32_t, std::pair<int, int>> instants;  // offs, ons
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const Fate fate = r.outcomes[i].fate;
    if (fate == Fate::kDropped || fate == Fate::kMerged) continue;
    ++instants[notes[i].startAt].second;
    ++instants[r.outcomes[i].endAt].first;
  }
  int count = 0, peak = 0;
  for (const auto& [at, change] : instants) {
    count -= change.first;
    count += change.second;
    if (change.second > 0) peak = std::max(peak, count);
  }
  return peak;
}

// The first instant of each driver unit where notes start.
std::map<std::uint64_t, std::uint32_t> firstInstants(const std::vector<FitNote>& notes) {
  std::map<std::uint64_t, std::uint32_t> first;
  for (const FitNote& n : notes) {
    auto [it, fresh] = first.try_emplace(n.startUnit, n.startAt);
    if (!fresh) it->second = std::min(it->second, n.startAt);
  }
  return first;
}

// Where a top-line note stops being the top: an instant and its unit.
struct LineEnd {
  std::uint32_t at = 0;
  std::uint64_t unit = 0;
};

// The instant up to which a pitched note must sound, if it is of the top
// line: its end, or the first instant of the unit where a note at least as
// high starts while it sounds. Written from the definition, one note at a
// time.
std::optional<LineEnd> topLineUntil(const std::vector<FitNote>& notes, const FitResult& r,
                                    const std::map<std::uint64_t, std::uint32_t>& first,
                                    std::size_t i, std::uint16_t drums) {
  // Merged notes, and notes that do not sound in the driver, are not of the
  // song that the fit works on.
  const auto counts = [&](std::size_t j) {
    const bool silent = r.changed && notes[j].startUnit == notes[j].endUnit;
    return r.outcomes[j].fate != Fate::kMerged && !silent && (drums >> notes[j].channel & 1) == 0;
  };
  const FitNote& n = notes[i];
  const std::uint32_t onset = first.at(n.startUnit);
  for (std::size_t j = 0; j < notes.size(); ++j) {
    if (j == i || !counts(j)) continue;
    const FitNote& m = notes[j];
    // Unisons left unmerged in a song that fits: the earlier one is the top.
    const bool together =
        m.startUnit == n.startUnit &&
        (m.key > n.key || (m.key == n.key && std::tie(m.startAt, j) < std::tie(n.startAt, i)));
    const bool before = m.startAt < onset && m.endAt > onset && m.key > n.key;
    if (together || before) return std::nullopt;
  }
  LineEnd until{n.endAt, n.endUnit};
  for (std::size_t j = 0; j < notes.size(); ++j) {
    const FitNote& m = notes[j];
    if (counts(j) && m.startUnit > n.startUnit && m.key >= n.key &&
        first.at(m.startUnit) < until.at)
      until = {first.at(m.startUnit), m.startUnit};
  }
  return until;
}

// A channel's standing in a priority list: the larger ranks higher.
std::size_t standingOf(const std::vector<int>& priority, int channel) {
  const auto it = std::find(priority.begin(), priority.end(), channel);
  return it == priority.end() ? 0
                              : priority.size() - static_cast<std::size_t>(it - priority.begin());
}

TEST(FitProperty, RandomSongsKeepEveryPromise) {
  for (std::uint32_t seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const std::vector<FitNote> notes = randomSong(random);
    FitOptions options;
    options.voices = 1 + static_cast<int>(seed % 7);
    if (seed % 3 == 0) options.priority = {2, 0};
    const bool byLoss = seed % 2 == 0;
    options.rule = byLoss ? GiveWayRule::kLoss : GiveWayRule::kTime;
    options.minNoteMs = byLoss ? 30 : 20;
    const std::uint64_t leastUnits = 10;  // 30 ms
    const FitResult result = fitVoices(notes, options);

    if (result.peakBefore <= options.voices) {
      EXPECT_FALSE(result.changed);
      for (const NoteOutcome& out : result.outcomes) ASSERT_EQ(out.fate, Fate::kKept);
    }
    ASSERT_LE(countedPeak(notes, result), options.voices);
    EXPECT_EQ(result.peakAfter, countedPeak(notes, result));
    EXPECT_LE(result.keptUnits, result.boundUnits);
    EXPECT_LE(result.boundUnits, result.soundingUnits);
    EXPECT_EQ(result.boundUnits, boundByEdges(notes, result, options.voices));

    std::size_t topLine = 0;
    const auto first = firstInstants(notes);
    for (std::size_t i = 0; i < notes.size(); ++i) {
      const FitNote& n = notes[i];
      const NoteOutcome& out = result.outcomes[i];
      switch (out.fate) {
        case Fate::kKept:
          ASSERT_EQ(out.endAt, n.endAt);
          break;
        case Fate::kShortened:
          ASSERT_GT(out.endAt, n.startAt);
          ASSERT_LT(out.endAt, n.endAt);
          ASSERT_LE(out.endUnit, n.endUnit);
          // By loss no note is cut shorter than the minimum.
          if (byLoss) {
            ASSERT_GE(out.endUnit - n.startUnit, leastUnits) << "note " << i;
          }
          break;
        case Fate::kMerged: {
          const FitNote& into = notes[out.mergedInto];
          ASSERT_NE(result.outcomes[out.mergedInto].fate, Fate::kMerged);
          ASSERT_EQ(into.key, n.key);
          ASSERT_EQ(into.startUnit, n.startUnit);
          ASSERT_NE(n.channel, 9);
          // By loss the channel ranked first keeps it, then the longest.
          const std::size_t mine = byLoss ? standingOf(options.priority, n.channel) : 0;
          const std::size_t its = byLoss ? standingOf(options.priority, into.channel) : 0;
          ASSERT_GE(its, mine);
          if (its == mine) {
            ASSERT_GE(into.endUnit - into.startUnit, n.endUnit - n.startUnit);
          }
          break;
        }
        case Fate::kDropped:
          break;
      }
      // The lines are those of the input after unison merging.
      if (n.channel == 9 || out.fate == Fate::kMerged) continue;
      if (result.changed && n.startUnit == n.endUnit) continue;
      const std::optional<LineEnd> until =
          topLineUntil(notes, result, first, i, options.drumChannels);
      if (!until) continue;
      // By loss a note that is the top for less than the minimum is none.
      if (byLoss && until->unit - n.startUnit < leastUnits) continue;
      ++topLine;
      ASSERT_NE(out.fate, Fate::kDropped) << "top-line note " << i;
      ASSERT_GE(out.endAt, until->at) << "top-line note " << i;
    }
    EXPECT_EQ(result.topLine, topLine);
    EXPECT_EQ(result.topLineKept, result.topLine);
    EXPECT_EQ(result.bassLineKept, result.bassLine);

    // The time the song's highest key is heard, unit by unit.
    std::uint64_t pitchedUnits = 0, topKept = 0;
    std::uint64_t last = 0;
    for (const FitNote& n : notes) last = std::max(last, n.endUnit);
    for (std::uint64_t u = 0; u < last; ++u) {
      int top = -1;
      for (const FitNote& n : notes)
        if (n.channel != 9 && n.startUnit <= u && u < n.endUnit) top = std::max<int>(top, n.key);
      if (top < 0) continue;
      ++pitchedUnits;
      for (std::size_t i = 0; i < notes.size(); ++i) {
        const Fate fate = result.outcomes[i].fate;
        const bool written = fate == Fate::kKept || fate == Fate::kShortened;
        if (written && notes[i].key == top && notes[i].channel != 9 && notes[i].startUnit <= u &&
            u < result.outcomes[i].endUnit) {
          ++topKept;
          break;
        }
      }
    }
    const FitMeasures measures = measureFit(notes, result, options);
    EXPECT_EQ(measures.pitchedUnits, pitchedUnits);
    EXPECT_EQ(measures.topKeptUnits, topKept);
  }
}

}  // namespace
}  // namespace notepack::midiprep

namespace notepack::midiprep {
namespace {

// Songs made to protect as many line notes at once as they can: every part
// climbs above all that sounds (each note a new top) or falls below it (a
// new bass), with long notes started a unit or a few apart, so that lines
// overlap everywhere and each stays the line for the minimum length or
// just about it.
std::vector<FitNote> ladderSong(std::mt19937& random) {
  std::vector<FitNote> notes;
  const int parts = std::uniform_int_distribution<int>(2, 8)(random);
  for (int p = 0; p < parts; ++p) {
    const bool climbs = p % 2 == 0;
    std::uint64_t t = random() % 4;
    int key = climbs ? 60 : 59;
    for (int k = 0; k < 20 && key > 0 && key < 127; ++k) {
      const std::uint64_t length = 8 + random() % 40;  // 24 ms to 141 ms
      notes.push_back(note(t, t + length, p, key));
      key += climbs ? 1 + static_cast<int>(random() % 3) : -1 - static_cast<int>(random() % 3);
      t += 1 + random() % 12;
    }
  }
  std::shuffle(notes.begin(), notes.end(), random);
  return notes;
}

TEST(FitProperty, ProtectedLinesNeverPassTheLimit) {
  for (std::uint32_t seed = 1; seed <= 400; ++seed) {
    std::mt19937 random(seed);
    const std::vector<FitNote> notes = ladderSong(random);
    for (const GiveWayRule rule : {GiveWayRule::kLoss, GiveWayRule::kTime}) {
      for (int voices = 1; voices <= 4; ++voices) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(voices) + " voices");
        FitOptions options;
        options.voices = voices;
        options.rule = rule;
        const FitResult result = fitVoices(notes, options);
        ASSERT_LE(countedPeak(notes, result), voices);
        ASSERT_EQ(result.peakAfter, countedPeak(notes, result));
      }
    }
  }
}

}  // namespace
}  // namespace notepack::midiprep
