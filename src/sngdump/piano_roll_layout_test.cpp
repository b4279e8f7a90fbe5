#include "piano_roll_layout.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "piano_roll.hpp"

namespace notepack::sngdump {
namespace {

// A note as a test writes it: channel, number, start and end in units.
struct Played {
  unsigned channel;
  unsigned note;
  std::int64_t start;
  std::int64_t end;
};

// The records that play `notes` (note-offs before note-ons at one time), and
// what analyse makes of them.
Analysis analysisOf(const std::vector<Played>& notes, std::int64_t length = 0) {
  struct Timed {
    std::int64_t time;
    int order;  // note-offs first
    Record record;
  };
  std::vector<Timed> events;
  for (const Played& p : notes) {
    events.push_back({p.start,
                      1,
                      {0, static_cast<std::uint8_t>(0x90 | p.channel),
                       static_cast<std::uint8_t>(p.note), p.start, 0}});
    events.push_back({p.end,
                      0,
                      {0, static_cast<std::uint8_t>(0x80 | p.channel),
                       static_cast<std::uint8_t>(p.note), p.end, 0}});
  }
  std::stable_sort(events.begin(), events.end(), [](const Timed& a, const Timed& b) {
    return a.time != b.time ? a.time < b.time : a.order < b.order;
  });
  std::vector<Record> records;
  for (const Timed& e : events) records.push_back(e.record);
  Analysis analysis = analyse(records);
  analysis.length = std::max(analysis.length, length);
  return analysis;
}

// Units in `s` seconds.
std::int64_t units(double s) {
  return static_cast<std::int64_t>(s * 1000 / 3 + 0.5);
}

TEST(RollLayout, CutsALongSongIntoRowsOfOneScale) {
  const struct {
    const char* name;
    double seconds;
    double rowSeconds;
    std::size_t rows;
    double pixelsPerSecond;
    double lastRowEnd;
  } cases[] = {
      // 40 px a second: 10 px for an eighth note at 120 beats a minute.
      {"three minutes", 180, 30, 6, 40, 180},
      {"a bit over three minutes", 194, 30, 7, 40, 194},
      {"a little over a row stays one row", 32.4, 30, 1, 1200 / 32.4, 32.4},
      {"well over a row", 34.5, 30, 2, 40, 34.5},
      {"short rows chosen", 25, 10, 3, 120, 25},
      {"long rows chosen", 180, 60, 3, 20, 180},
      {"short song, wide but not without end", 12.576, 30, 1, 1200 / 12.576, 12.576},
      {"very short song", 2.001, 30, 1, 160, 2.001},
      {"no length at all", 0, 30, 1, 160, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RollSettings settings;
    settings.rowSeconds = c.rowSeconds;
    const RollLayout l = layoutRoll(analysisOf({{0, 60, 0, units(c.seconds)}}), "T", settings);
    ASSERT_EQ(l.rows.size(), c.rows);
    EXPECT_NEAR(l.pixelsPerSecond, c.pixelsPerSecond, 1e-9);
    EXPECT_NEAR(l.rows.back().to, c.lastRowEnd, 0.002);
    for (std::size_t r = 0; r < l.rows.size(); ++r) {
      EXPECT_NEAR(l.rows[r].from, static_cast<double>(r) * l.rowSeconds, 1e-9);
      EXPECT_EQ(l.rows[r].top, l.headerBottom + static_cast<double>(r) * l.rowHeight);
      if (r + 1 < l.rows.size()) {
        EXPECT_EQ(l.rows[r].to, l.rows[r + 1].from);
      }
    }
    EXPECT_EQ(l.height, l.rows.back().top + l.rowHeight);
    // Every row fits the page: no wider than a full row and the margins.
    EXPECT_LE(l.width, 1280);
    EXPECT_LE(l.x(l.rows.size() - 1, l.rows.back().to), l.width - 20);
  }
}

TEST(RollLayout, KeepsTheRowsOfAnEndlessSongToAFewHundred) {
  // Ten hours: rows of 150 s rather than 1200 rows of 30 s.
  const RollLayout l = layoutRoll(analysisOf({{0, 60, 0, units(36000)}}), "T", {});
  EXPECT_EQ(l.rows.size(), 240u);
  EXPECT_EQ(l.rowSeconds, 150);
  EXPECT_EQ(l.pixelsPerSecond, 8);
  EXPECT_EQ(l.rows.back().to, unitSeconds(units(36000)));
}

TEST(RollLayout, DrawsThePitchesPlayedWithRoomAround) {
  const struct {
    const char* name;
    std::vector<Played> notes;
    unsigned low;
    unsigned high;
    double keyHeight;
  } cases[] = {
      {"two octaves", {{0, 48, 0, 10}, {1, 72, 0, 10}}, 46, 74, 12},
      {"four octaves", {{0, 36, 0, 10}, {1, 84, 0, 10}}, 34, 86, 9},
      {"the whole keyboard, in narrow lanes", {{0, 21, 0, 10}, {0, 108, 0, 10}}, 19, 110, 5},
      {"the lowest note", {{0, 0, 0, 10}, {0, 1, 20, 30}}, 0, 3, 12},
      {"no notes", {}, 58, 62, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RollLayout l = layoutRoll(analysisOf(c.notes, 10), "T", {});
    EXPECT_EQ(l.low, c.low);
    EXPECT_EQ(l.high, c.high);
    EXPECT_EQ(l.keyHeight, c.keyHeight);
    EXPECT_EQ(l.y(0, c.low) - l.y(0, c.high), (c.high - c.low) * c.keyHeight);
    // Keys, then the count lane under them.
    EXPECT_EQ(l.keysTop(0) + l.keysHeight(), l.rows[0].top + l.countTop - 6);
  }
}

TEST(RollLayout, PutsTheDrumsInALaneOfTheirOwnUnderTheKeys) {
  // A melody around C5, and drums whose keys (36 to 87) lie in and below it.
  const std::vector<Played> notes = {{0, 72, 0, 100}, {0, 76, 100, 200}, {9, 36, 0, 20},
                                     {9, 42, 0, 20},  {9, 36, 50, 70},   {9, 87, 100, 120},
                                     {3, 38, 0, 20}};
  const struct {
    const char* name;
    std::uint16_t drumChannels;
    unsigned low;
    unsigned high;
    std::vector<unsigned> drumKeys;
  } cases[] = {
      {"channel 9", 1u << 9, 36, 78, {87, 42, 36}},
      {"channels 3 and 9", 1u << 3 | 1u << 9, 70, 78, {87, 42, 38, 36}},
      {"no drum channel", 0, 34, 89, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RollSettings settings;
    settings.drumChannels = c.drumChannels;
    const Analysis analysis = analysisOf(notes, 200);
    const RollLayout l = layoutRoll(analysis, "T", settings);
    EXPECT_EQ(l.low, c.low);
    EXPECT_EQ(l.high, c.high);
    EXPECT_EQ(l.drumKeys, c.drumKeys);
    // The drum lane starts under the keys and the count lane under it.
    EXPECT_GT(l.drumsTop(0), l.keysTop(0) + l.keysHeight());
    EXPECT_EQ(l.notesBottom(0) + 6, l.rows[0].top + l.countTop);
    for (std::size_t i = 0; i < analysis.notes.size(); ++i) {
      const Note& n = analysis.notes[i];
      const bool drum = (c.drumChannels >> n.channel & 1u) != 0;
      SCOPED_TRACE(std::to_string(n.note) + " on channel " + std::to_string(n.channel));
      EXPECT_EQ(l.isDrum(n), drum);
      if (drum) {
        const auto row = std::find(c.drumKeys.begin(), c.drumKeys.end(), n.note);
        ASSERT_NE(row, c.drumKeys.end());
        EXPECT_EQ(l.laneTop(0, n),
                  l.drumsTop(0) + static_cast<double>(row - c.drumKeys.begin()) * l.drumHeight);
        EXPECT_GE(l.laneTop(0, n), l.keysTop(0) + l.keysHeight());
        EXPECT_LE(l.laneTop(0, n) + l.laneHeight(n), l.notesBottom(0));
      } else {
        EXPECT_EQ(l.laneTop(0, n), l.y(0, n.note));
      }
    }
    // The names of the drum sounds get room left of the lane.
    EXPECT_GT(l.left, c.drumKeys.empty() ? 55 : 100);
  }
  // A drum key and a pitch of one number are lanes apart: the bass drum on
  // 9 and a pitched 36 on channel 0 sounding at once each keep a whole lane.
  const RollLayout l = layoutRoll(analysisOf({{0, 36, 0, 100}, {9, 36, 0, 100}}, 100), "T", {});
  EXPECT_EQ(l.lanes[0].count, 1u);
  EXPECT_EQ(l.lanes[1].count, 1u);
}

TEST(RollLayout, MakesRoomForWhatTheFitTookAway) {
  // Kept: C4 on channel 0. Cut away: a C6 on channel 2 after the song's end,
  // and a crash cymbal on channel 9.
  const Analysis analysis = analysisOf({{0, 60, 0, 100}}, 100);
  RollSettings settings;
  settings.removed = {{2, 84, 50, 400, 0, 0, true}, {9, 49, 20, 30, 0, 0, true}};
  const RollLayout l = layoutRoll(analysis, "T", settings);
  EXPECT_EQ(l.low, 58u);
  EXPECT_EQ(l.high, 86u);
  EXPECT_EQ(l.drumKeys, std::vector<unsigned>{49});
  EXPECT_DOUBLE_EQ(l.rows.back().to, unitSeconds(400));
  // The channels that only lost notes still take their colours in order.
  EXPECT_EQ(l.colourIndex[0], 0);
  EXPECT_EQ(l.colourIndex[2], 1);
  EXPECT_EQ(l.colourIndex[9], 2);
  std::vector<std::string> legend;
  for (const LegendEntry& e : l.legend) legend.push_back(e.text);
  EXPECT_EQ(legend, (std::vector<std::string>{"channel 0: 1 note", "channel 2: 0 notes",
                                              "channel 9: 0 notes",
                                              "cut away by the fit: 2 notes and tails"}));
  EXPECT_EQ(l.legend.back().kind, LegendKind::kRemoved);
  // Without cuts, no such entry.
  EXPECT_EQ(layoutRoll(analysis, "T", {}).legend.size(), 1u);
}

TEST(RollLayout, NotesOfOnePitchSoundingTogetherShareTheLaneSideBySide) {
  const struct {
    const char* name;
    std::vector<Played> notes;
    std::vector<LaneShare> lanes;  // in the order of the note-ons
  } cases[] = {
      {"two channels in unison", {{0, 60, 0, 100}, {1, 60, 0, 100}}, {{0, 2}, {1, 2}}},
      {"one after the other", {{0, 60, 0, 100}, {1, 60, 200, 300}}, {{0, 1}, {0, 1}}},
      {"the second starts where the first ends",
       {{0, 60, 0, 100}, {1, 60, 100, 200}},
       {{0, 1}, {0, 1}}},
      {"a chain: the third takes the strip the first left",
       {{0, 60, 0, 100}, {1, 60, 50, 150}, {2, 60, 120, 200}},
       {{0, 2}, {1, 2}, {0, 2}}},
      {"three at once, and a later note alone",
       {{0, 60, 0, 100}, {1, 60, 10, 100}, {2, 60, 20, 100}, {3, 60, 500, 600}},
       {{0, 3}, {1, 3}, {2, 3}, {0, 1}}},
      {"other pitches do not share",
       {{0, 60, 0, 100}, {1, 61, 0, 100}, {2, 59, 0, 100}},
       {{0, 1}, {0, 1}, {0, 1}}},
      {"a note of no length is still seen", {{0, 60, 50, 50}, {1, 60, 50, 100}}, {{0, 2}, {1, 2}}},
      {"one channel striking its note again",
       {{0, 60, 0, 100}, {0, 60, 50, 150}},
       {{0, 2}, {1, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Analysis analysis = analysisOf(c.notes, 1000);
    const RollLayout l = layoutRoll(analysis, "T", {});
    ASSERT_EQ(l.lanes.size(), c.lanes.size());
    for (std::size_t i = 0; i < c.lanes.size(); ++i) {
      SCOPED_TRACE("note " + std::to_string(i));
      // Lanes follow the analysis' notes, which follow their note-ons.
      EXPECT_EQ(analysis.notes[i].start, c.notes[i].start);
      EXPECT_EQ(l.lanes[i].index, c.lanes[i].index);
      EXPECT_EQ(l.lanes[i].count, c.lanes[i].count);
    }
  }
}

TEST(RollLayout, CountsTheNotesSoundingAndMarksWhereThereAreTooMany) {
  std::vector<Record> records;
  const auto play = [&](std::int64_t time, std::uint8_t status, unsigned note) {
    records.push_back({0, status, static_cast<std::uint8_t>(note), time, 0});
  };
  for (unsigned n = 0; n < 7; ++n) play(0, 0x90, 60 + n);
  play(100, 0x91, 80);  // an eighth for a stretch
  play(200, 0x81, 80);
  for (unsigned n = 0; n < 7; ++n) play(300, 0x80, 60 + n);
  for (unsigned n = 0; n < 6; ++n) play(350, 0x90, 40 + n);
  play(350, 0x92, 50);
  play(400, 0x82, 50);  // one ends as another starts: never eight
  play(400, 0x92, 51);
  play(500, 0x82, 51);
  play(500, 0x90, 47);
  play(600, 0x93, 90);  // two note-ons before two note-offs: an instant of nine
  play(600, 0x90, 49);
  play(600, 0x80, 47);
  play(600, 0x80, 49);
  play(650, 0x83, 90);
  for (unsigned n = 0; n < 6; ++n) play(700, 0x80, 40 + n);
  const RollLayout l = layoutRoll(analyse(records), "T", {});

  const struct {
    std::int64_t from;
    std::int64_t to;
    int level;
    int peak;
  } expected[] = {{0, 100, 7, 7},   {100, 200, 8, 8}, {200, 300, 7, 7}, {300, 350, 0, 0},
                  {350, 600, 7, 7}, {600, 650, 7, 9}, {650, 700, 6, 6}, {700, 700, 0, 0}};
  ASSERT_EQ(l.counts.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    EXPECT_DOUBLE_EQ(l.counts[i].from, unitSeconds(expected[i].from));
    EXPECT_DOUBLE_EQ(l.counts[i].to, unitSeconds(expected[i].to));
    EXPECT_EQ(l.counts[i].level, expected[i].level);
    EXPECT_EQ(l.counts[i].peak, expected[i].peak);
  }
  ASSERT_EQ(l.overLimit.size(), 2u);
  EXPECT_DOUBLE_EQ(l.overLimit[0].from, unitSeconds(100));
  EXPECT_DOUBLE_EQ(l.overLimit[0].to, unitSeconds(200));
  EXPECT_EQ(l.overLimit[0].most, 8);
  EXPECT_DOUBLE_EQ(l.overLimit[1].from, unitSeconds(600));
  EXPECT_DOUBLE_EQ(l.overLimit[1].to, unitSeconds(600));
  EXPECT_EQ(l.overLimit[1].most, 9);
  // The lane reaches the highest count, and never less than one over the limit.
  EXPECT_EQ(l.countScale, 9);
  EXPECT_EQ(layoutRoll(analyse({records.begin(), records.begin() + 7}), "T", {}).countScale, 8);
}

TEST(RollLayout, CountsANoteNeverReleasedToTheEnd) {
  std::vector<Record> records = {{0, 0x90, 60, 0, 0},
                                 {0, 0x90, 62, 0, 0},
                                 {0, 0x80, 62, 100, 0},
                                 {0, 0x90, 64, 200, 0},
                                 {0, 0x80, 64, 300, 0}};
  const RollLayout l = layoutRoll(analyse(records), "T", {});
  ASSERT_EQ(l.counts.size(), 4u);
  // C4 sounds on to the end, when the last record has been played.
  const int levels[] = {2, 1, 2, 0};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(l.counts[i].level, levels[i]) << i;
  EXPECT_DOUBLE_EQ(l.counts.back().from, unitSeconds(300));
  EXPECT_TRUE(l.overLimit.empty());
}

TEST(RollLayout, StaysBoundedOnASongOfOneNoteStruckOverAndOver) {
  // 200,000 note-ons of one note, never released, a unit apart: a file that
  // would cost rows times notes, or notes times notes, if anything did.
  std::vector<Record> records;
  for (std::int64_t i = 0; i < 200000; ++i) records.push_back({0, 0x90, 60, i * 60, 0});
  const Analysis analysis = analyse(records);
  const RollLayout l = layoutRoll(analysis, "T", {});
  EXPECT_EQ(l.rows.size(), 240u);
  EXPECT_EQ(l.lanes.back().count, 8u);
  EXPECT_EQ(l.countScale, 200000);
  // A note that others cover is drawn up to where the first of them starts.
  EXPECT_EQ(l.lanes[0].coveredAt, unitSeconds(8 * 60));
  EXPECT_EQ(l.lanes[8].coveredAt, unitSeconds(16 * 60));
  const std::string svg = pianoRollSvg(l, analysis);
  EXPECT_GT(svg.size(), 200000u * 100);
  EXPECT_LT(svg.size(), 200000u * 400);
}

TEST(RollLayout, PutsTheLegendUnderTheTitleWhateverItsLength) {
  std::vector<Played> everyChannel;
  for (unsigned channel = 0; channel < 16; ++channel) everyChannel.push_back({channel, 60, 0, 10});
  const std::string longName =
      "/home/someone/music/projects/a-very-long-folder-name-for-the-soundtrack/level_one/"
      "the_castle_theme_second_version_with_the_new_bass_line_FINAL_really_final.SNG "
      "(song_the_castle_theme_second_version_with_the_new_bass_line_FINAL_really_final)";
  const std::string unbroken(400, 'W');
  const struct {
    const char* name;
    std::string title;
    double seconds;
    std::size_t titleLines;
  } cases[] = {
      {"short title, short song", "THEME.SNG (song_THEME)", 12, 1},
      {"long path, short song", longName, 1, 6},
      {"long path, long song", longName, 200, 2},
      {"no place to break", unbroken, 200, 3},
  };
  // The same with the longest instruments' names in the legend.
  RollSettings named;
  named.instruments.fill("Electric Bass (finger) and 12 more");
  for (const auto& c : cases)
    for (const RollSettings& settings : {RollSettings{}, named}) {
      SCOPED_TRACE(c.name);
      const RollLayout l =
          layoutRoll(analysisOf(everyChannel, units(c.seconds)), c.title, settings);
      ASSERT_EQ(l.title.size(), c.titleLines);
      std::string joined;
      for (const TextLine& line : l.title) {
        joined += line.text;
        // A character is taken as 0.72 of the font size wide: no line is
        // longer than the picture.
        EXPECT_LE(12 + static_cast<double>(line.text.size()) * l.titleSize * 0.72, l.width - 12)
            << line.text;
      }
      EXPECT_EQ(joined, c.title);
      // Sixteen channels, and the mark for more than seven notes at once.
      ASSERT_EQ(l.legend.size(), 17u);
      const double titleBottom = l.title.back().y + l.titleSize * 0.3;  // descenders
      for (const LegendEntry& e : l.legend) {
        EXPECT_GT(e.y - l.legendSize, titleBottom) << e.text;
        EXPECT_LE(e.x + 14 + static_cast<double>(e.text.size()) * l.legendSize * 0.72, l.width - 12)
            << e.text;
        EXPECT_LT(e.y, l.headerBottom);
      }
      // Entries on one line do not overlap.
      for (std::size_t i = 1; i < l.legend.size(); ++i) {
        const LegendEntry& a = l.legend[i - 1];
        const LegendEntry& b = l.legend[i];
        if (a.y == b.y) {
          EXPECT_GT(b.x, a.x + 14 + static_cast<double>(a.text.size()) * l.legendSize * 0.72);
        } else {
          EXPECT_GT(b.y, a.y);
        }
      }
      EXPECT_LT(l.headerBottom, l.rows[0].top + 1);
    }
}

TEST(RollLayout, NamesTheMarksInTheLegendOnlyWhenTheyAreDrawn) {
  std::vector<Record> records = {{0, 0x90, 60, 0, 0}, {0, 0x91, 62, 0, 0}, {0, 0x81, 62, 100, 0}};
  const RollLayout unreleased = layoutRoll(analyse(records), "T", {});
  ASSERT_EQ(unreleased.legend.size(), 3u);
  EXPECT_EQ(unreleased.legend[0].text, "channel 0: 1 note");
  EXPECT_EQ(unreleased.legend[1].text, "channel 1: 1 note");
  EXPECT_EQ(unreleased.legend[2].kind, LegendKind::kUnreleased);
  EXPECT_EQ(unreleased.legend[2].text, "never released");

  std::vector<Played> crowd;
  for (unsigned n = 0; n < 8; ++n) crowd.push_back({0, 60 + n, 0, 100});
  const RollLayout over = layoutRoll(analysisOf(crowd), "T", {});
  ASSERT_EQ(over.legend.size(), 2u);
  EXPECT_EQ(over.legend[0].text, "channel 0: 8 notes");
  EXPECT_EQ(over.legend[1].kind, LegendKind::kOverLimit);
  EXPECT_EQ(over.legend[1].text, "more than 7 notes sounding");

  // With the original file's instruments, each channel's entry names its own.
  RollSettings settings;
  settings.instruments[0] = "Church Organ and 1 more";
  settings.instruments[9] = "drums";
  records = {{0, 0x90, 60, 0, 0},  {0, 0x91, 62, 0, 0},  {0, 0x99, 36, 0, 0},
             {0, 0x80, 60, 10, 0}, {0, 0x81, 62, 10, 0}, {0, 0x89, 36, 10, 0}};
  const RollLayout named = layoutRoll(analyse(records), "T", settings);
  ASSERT_EQ(named.legend.size(), 3u);
  EXPECT_EQ(named.legend[0].text, "channel 0: Church Organ and 1 more, 1 note");
  EXPECT_EQ(named.legend[1].text, "channel 1: 1 note");
  EXPECT_EQ(named.legend[2].text, "channel 9: drums, 1 note");
}

TEST(RollLayout, KeepsTheBarLinesOfTheSongsLengthAndMakesRoomForTheirNumbers) {
  RollSettings settings;
  settings.bars = {{0, 1}, {2, 2}, {4, 3}, {6, 4}};
  const Analysis analysis = analysisOf({{0, 60, 0, units(5)}});
  const RollLayout with = layoutRoll(analysis, "T", settings);
  const RollLayout without = layoutRoll(analysis, "T", {});
  ASSERT_EQ(with.bars.size(), 3u);
  EXPECT_EQ(with.bars.back().number, 3u);
  EXPECT_GT(with.barBand, without.barBand);
  EXPECT_EQ(with.rowHeight - without.rowHeight, with.barBand - without.barBand);
}

}  // namespace
}  // namespace notepack::sngdump
