/*
 * Lays out small made-up songs and checks the resulting numbers, so that geometry is tested
 * without drawing any SVG. Most tests turn a list of notes into a survey through surveyOf, pass it
 * to layoutRoll with a title and settings, and compare the returned RollLayout with values worked
 * out by hand. Tables of cases share one loop, where SCOPED_TRACE names the case that failed. Many
 * checks restate the layout's pixel constants as literals (gaps, margins, character width), so
 * changing a constant there means changing the expected numbers here.
 */
#include "piano_roll_layout.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "piano_roll.hpp"
#include "roll_test_song.hpp"

namespace notepack::sngdump {
namespace {

using testing::Played;
using testing::songOf;

// The survey of `notes` in a song at least `length` units long.
RollSurvey surveyOf(const std::vector<Played>& notes, std::int64_t length = 0) {
  // Only the survey is kept, because layoutRoll takes no records.
  return songOf(notes, length).survey;
}

// Units in `s` seconds.
std::int64_t units(double s) {
  // A unit is 3 ms. Adding 0.5 before the cast rounds to the nearest unit for times that are not
  // negative: 5 s gives 1666.67, which becomes 1667 units, or 5.001 s.
  return static_cast<std::int64_t>(s * 1000 / 3 + 0.5);
}

// One row is used up to 1.1 times the row length, so with 30 s rows the limit is 33 s: 32.4 s
// stays whole, while 34.5 s is cut into two. A single row is stretched to 1200 px but never beyond
// 160 px a second, which is why 2.001 s gets 160 rather than about 600. A song of no length is
// drawn as one second.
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
    const RollLayout l = layoutRoll(surveyOf({{0, 60, 0, units(c.seconds)}}), "T", settings);
    ASSERT_EQ(l.rows.size(), c.rows);
    // This tolerance is far below a unit, so a case whose scale comes from its own duration needs
    // a whole number of units: 12.576 s is exactly 4192.
    EXPECT_NEAR(l.pixelsPerSecond, c.pixelsPerSecond, 1e-9);
    // Rounding to units moves the end by up to 1.5 ms, as with 194 s, which becomes 194.001 s;
    // 0.002 covers that.
    EXPECT_NEAR(l.rows.back().to, c.lastRowEnd, 0.002);
    for (std::size_t r = 0; r < l.rows.size(); ++r) {
      EXPECT_NEAR(l.rows[r].from, static_cast<double>(r) * l.rowSeconds, 1e-9);
      EXPECT_EQ(l.rows[r].top, l.headerBottom + static_cast<double>(r) * l.rowHeight);
      if (r + 1 < l.rows.size()) {
        // Exact equality works because the row lengths of the cases with several rows are whole
        // seconds. A gap or overlap here would lose or repeat notes at a row's edge.
        EXPECT_EQ(l.rows[r].to, l.rows[r + 1].from);
      }
    }
    EXPECT_EQ(l.height, l.rows.back().top + l.rowHeight);
    // Every row fits the page: no wider than a full row and the margins.
    EXPECT_LE(l.width, 1280);
    // The right margin is 24 px, room for the last time label, so the end of the last row stays at
    // least 20 px inside the picture.
    EXPECT_LE(l.x(l.rows.size() - 1, l.rows.back().to), l.width - 20);
  }
}

// Past 240 rows the row length grows instead: 36000 s / 240 = 150 s a row, and 1200 px / 150 s = 8
// px a second.
TEST(RollLayout, KeepsTheRowsOfAnEndlessSongToAFewHundred) {
  // Ten hours: rows of 150 s rather than 1200 rows of 30 s.
  const RollLayout l = layoutRoll(surveyOf({{0, 60, 0, units(36000)}}), "T", {});
  EXPECT_EQ(l.rows.size(), 240u);
  EXPECT_EQ(l.rowSeconds, 150);
  EXPECT_EQ(l.pixelsPerSecond, 8);
  EXPECT_EQ(l.rows.back().to, unitSeconds(units(36000)));
}

// Two pitches are added each way, and a lane is 480 px divided by the number of keys, rounded down
// and held between 5 and 12. Keys 36 to 84 become 34 to 86, 53 keys, so 480 / 53 = 9.05 gives 9.
// The lowest note checks that the unsigned lower end stops at 0 instead of wrapping round, and a
// song without notes is centred on key 60.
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
    const RollLayout l = layoutRoll(surveyOf(c.notes, 10), "T", {});
    EXPECT_EQ(l.low, c.low);
    EXPECT_EQ(l.high, c.high);
    EXPECT_EQ(l.keyHeight, c.keyHeight);
    // Pitch goes up while y goes down, so the lower key has the larger y.
    EXPECT_EQ(l.y(0, c.low) - l.y(0, c.high), (c.high - c.low) * c.keyHeight);
    // Keys, then the count lane under them.
    EXPECT_EQ(l.keysTop(0) + l.keysHeight(), l.rows[0].top + l.countTop - 6);
  }
}

// Which channels count as drums decides both ranges. With channel 9 alone, key 38 on channel 3 is
// a pitch and pulls the low end down to 36; once channel 3 is a drum channel too, the pitches are
// only 72 and 76, giving 70 to 78. Key 36 is struck twice but takes one row.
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
    const RollLayout l = layoutRoll(surveyOf(notes, 200), "T", settings);
    EXPECT_EQ(l.low, c.low);
    EXPECT_EQ(l.high, c.high);
    EXPECT_EQ(l.drumKeys, c.drumKeys);
    // The drum lane starts under the keys and the count lane under it.
    EXPECT_GT(l.drumsTop(0), l.keysTop(0) + l.keysHeight());
    // The 6 px gap above the count lane is the same with or without drums, since notesBottom falls
    // back to the bottom of the keys when there is no drum lane.
    EXPECT_EQ(l.notesBottom(0) + 6, l.rows[0].top + l.countTop);
    for (const Played& n : notes) {
      const bool drum = (c.drumChannels >> n.channel & 1u) != 0;
      SCOPED_TRACE(std::to_string(n.note) + " on channel " + std::to_string(n.channel));
      EXPECT_EQ(l.isDrum(n.channel), drum);
      const double top = l.laneTop(0, n.channel, n.note);
      if (drum) {
        const auto row = std::find(c.drumKeys.begin(), c.drumKeys.end(), n.note);
        // Stops the test before the row's index is worked out from an iterator at the end.
        ASSERT_NE(row, c.drumKeys.end());
        EXPECT_EQ(top,
                  l.drumsTop(0) + static_cast<double>(row - c.drumKeys.begin()) * l.drumHeight);
        EXPECT_GE(top, l.keysTop(0) + l.keysHeight());
        EXPECT_LE(top + l.laneHeight(n.channel), l.notesBottom(0));
      } else {
        EXPECT_EQ(top, l.y(0, n.note));
      }
    }
    // The names of the drum sounds get room left of the lane.
    EXPECT_GT(l.left, c.drumKeys.empty() ? 55 : 100);
  }
}

// Removed notes widen the pitch range, the drum lane and the duration just as kept ones do. The
// range is 60 to 84 plus two each way, and the end is 400 units, 1.2 s, although the song itself
// stops at 100.
TEST(RollLayout, MakesRoomForWhatTheFitTookAway) {
  // Kept: C4 on channel 0. Cut away: a C6 on channel 2 after the song's end,
  // and a crash cymbal on channel 9.
  const RollSurvey survey = surveyOf({{0, 60, 0, 100}}, 100);
  RollSettings settings;
  settings.removed = {{2, 84, 50, 400, 0, 0, true}, {9, 49, 20, 30, 0, 0, true}};
  const RollLayout l = layoutRoll(survey, "T", settings);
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
  // The count in a channel's entry covers kept notes only, so channels 2 and 9 are listed with 0
  // notes.
  EXPECT_EQ(legend, (std::vector<std::string>{"channel 0: 1 note", "channel 2: 0 notes",
                                              "channel 9: 0 notes",
                                              "cut away by the fit: 2 notes and tails"}));
  EXPECT_EQ(l.legend.back().kind, LegendKind::kRemoved);
  // Without cuts, no such entry.
  EXPECT_EQ(layoutRoll(survey, "T", {}).legend.size(), 1u);
}

// The title's line length follows from the picture's width. At 1 s the picture has its least
// width, 480 px, and (480 - 24) / (13 * 0.72) allows 48 characters; at 12 s or 200 s it is 1280 px
// wide and allows 134, so 400 unbroken characters take three lines.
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
  // An entry is never broken, only moved to a new line, so it has to fit by itself: the longest
  // here is 54 characters, 14 + 54 * 7.2 = 402.8 px of the 456 available.
  named.instruments.fill("Electric Bass (finger) and 12 more");
  for (const auto& c : cases)
    for (const RollSettings& settings : {RollSettings{}, named}) {
      SCOPED_TRACE(c.name);
      const RollLayout l = layoutRoll(surveyOf(everyChannel, units(c.seconds)), c.title, settings);
      ASSERT_EQ(l.title.size(), c.titleLines);
      std::string joined;
      for (const TextLine& line : l.title) {
        joined += line.text;
        // A character is taken as 0.72 of the font size wide: no line is
        // longer than the picture.
        EXPECT_LE(12 + static_cast<double>(line.text.size()) * l.titleSize * 0.72, l.width - 12)
            << line.text;
      }
      // Breaking leaves each separator at the end of its line, so the joined lines give back the
      // title unchanged.
      EXPECT_EQ(joined, c.title);
      // Sixteen channels, and the mark for more than seven notes at once.
      ASSERT_EQ(l.legend.size(), 17u);
      const double titleBottom = l.title.back().y + l.titleSize * 0.3;  // descenders
      for (const LegendEntry& e : l.legend) {
        EXPECT_GT(e.y - l.legendSize, titleBottom) << e.text;
        // The 14 is the swatch and its gap, which come before the text; the 12 is the header's
        // margin.
        EXPECT_LE(e.x + 14 + static_cast<double>(e.text.size()) * l.legendSize * 0.72, l.width - 12)
            << e.text;
        EXPECT_LT(e.y, l.headerBottom);
      }
      // Entries on one line do not overlap.
      for (std::size_t i = 1; i < l.legend.size(); ++i) {
        const LegendEntry& a = l.legend[i - 1];
        const LegendEntry& b = l.legend[i];
        // Entries keep their order, so the next one is either further right on the same line or on
        // a lower one.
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
  // The high half of the second value is the MIDI message, 9 for note on and 8 for note off, and
  // the low half is the channel. Channel 0's key 60 gets no note off, while channel 1's key 62
  // does.
  std::vector<Record> records = {{0, 0x90, 60, 0, 0}, {0, 0x91, 62, 0, 0}, {0, 0x81, 62, 100, 0}};
  const RollLayout unreleased = layoutRoll(surveyRecords(records), "T", {});
  ASSERT_EQ(unreleased.legend.size(), 3u);
  EXPECT_EQ(unreleased.legend[0].text, "channel 0: 1 note");
  EXPECT_EQ(unreleased.legend[1].text, "channel 1: 1 note");
  EXPECT_EQ(unreleased.legend[2].kind, LegendKind::kUnreleased);
  EXPECT_EQ(unreleased.legend[2].text, "never released");

  std::vector<Played> crowd;
  // Eight notes at once is the smallest crowd above the limit of seven.
  for (unsigned n = 0; n < 8; ++n) crowd.push_back({0, 60 + n, 0, 100});
  const RollLayout over = layoutRoll(surveyOf(crowd), "T", {});
  ASSERT_EQ(over.legend.size(), 2u);
  EXPECT_EQ(over.legend[0].text, "channel 0: 8 notes");
  EXPECT_EQ(over.legend[1].kind, LegendKind::kOverLimit);
  EXPECT_EQ(over.legend[1].text, "more than 7 notes sounding");

  // With the original file's instruments, each channel's entry names its own.
  RollSettings settings;
  settings.instruments[0] = "Church Organ and 1 more";
  settings.instruments[9] = "drums";
  // All three notes are released here, so no mark follows the channels' entries. Channel 1 has no
  // instrument name and its text must not gain a stray comma.
  records = {{0, 0x90, 60, 0, 0},  {0, 0x91, 62, 0, 0},  {0, 0x99, 36, 0, 0},
             {0, 0x80, 60, 10, 0}, {0, 0x81, 62, 10, 0}, {0, 0x89, 36, 10, 0}};
  const RollLayout named = layoutRoll(surveyRecords(records), "T", settings);
  ASSERT_EQ(named.legend.size(), 3u);
  EXPECT_EQ(named.legend[0].text, "channel 0: Church Organ and 1 more, 1 note");
  EXPECT_EQ(named.legend[1].text, "channel 1: 1 note");
  EXPECT_EQ(named.legend[2].text, "channel 9: drums, 1 note");
}

TEST(RollLayout, KeepsTheBarLinesOfTheSongsLengthAndMakesRoomForTheirNumbers) {
  RollSettings settings;
  // The song lasts about 5 s, so the bar at 6 s is dropped and three remain.
  settings.bars = {{0, 1}, {2, 2}, {4, 3}, {6, 4}};
  const RollSurvey survey = surveyOf({{0, 60, 0, units(5)}});
  const RollLayout with = layoutRoll(survey, "T", settings);
  const RollLayout without = layoutRoll(survey, "T", {});
  ASSERT_EQ(with.bars.size(), 3u);
  EXPECT_EQ(with.bars.back().number, 3u);
  EXPECT_GT(with.barBand, without.barBand);
  // The band above the keys grows from 4 to 14 px, and since the lanes below are placed from it,
  // the whole row must grow by the same 10 px.
  EXPECT_EQ(with.rowHeight - without.rowHeight, with.barBand - without.barBand);
}

}  // namespace
}  // namespace notepack::sngdump
