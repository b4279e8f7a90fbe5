/*
 * Checks the walks over a song's records that a piano roll is drawn from: how notes of one pitch
 * divide a lane, how many notes sound at each moment, and where there are too many of them. Each
 * test builds a song from notes or raw records, lays it out with default settings, then runs the
 * walks on that layout and the same survey and records. The first three tests compare the results
 * with tables or values worked out by hand. The last feeds in a very large song to check that
 * rows, lane strips and picture size stay bounded.
 */
#include "roll_walks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "piano_roll.hpp"
#include "roll_test_song.hpp"

namespace notepack::sngdump {
namespace {

using testing::Played;
using testing::songOf;

// The walk hands its steps to a callback one at a time; gathering them in that order lets a test
// check their number before it indexes them.
std::vector<CountStep> countSteps(const RollLayout& layout, const RollSong& song) {
  std::vector<CountStep> steps;
  forEachCountStep(layout, song.survey, song.records,
                   [&](const CountStep& s) { steps.push_back(s); });
  return steps;
}

std::vector<OverLimit> overLimitOf(const RollLayout& layout, const RollSong& song) {
  std::vector<OverLimit> stretches;
  forEachOverLimit(layout, song.survey, song.records,
                   [&](const OverLimit& o) { stretches.push_back(o); });
  return stretches;
}

TEST(RollWalks, NotesOfOnePitchSoundingTogetherShareTheLaneSideBySide) {
  // A note's end is exclusive: one ending at 100 and one starting at 100 each get the whole lane.
  const struct {
    const char* name;
    std::vector<Played> notes;
    // The index is the note's strip and the count is how many strips its group needs, not how many
    // notes are in it. In the chain, the third note starts at 120, after the first ended at 100
    // but before the second ends at 150, so it reuses strip 0 and three notes need two strips.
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
      // The bass drum on 9 and a pitched 36 on channel 0 sounding at once
      // are lanes apart: each keeps a whole lane.
      {"a drum key and a pitch of one number",
       {{0, 36, 0, 100}, {9, 36, 0, 100}},
       {{0, 1}, {0, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RollSong song = songOf(c.notes, 1000);
    const RollLayout l = layoutRoll(song.survey, "T", {});
    const LaneShares shares = shareLanes(l, song.survey, song.records);
    // Stops this test on a mismatch, since the loop below indexes both lists by note.
    ASSERT_EQ(shares.size(), c.lanes.size());
    for (std::size_t i = 0; i < c.lanes.size(); ++i) {
      SCOPED_TRACE("note " + std::to_string(i));
      EXPECT_EQ(shares[i].index, c.lanes[i].index);
      EXPECT_EQ(shares[i].count, c.lanes[i].count);
      // No case gives coveredAt, so this expects its default: with so few notes, none is drawn
      // over another.
      EXPECT_EQ(shares[i].coveredAt, c.lanes[i].coveredAt);
    }
  }
}

TEST(RollWalks, CountsTheNotesSoundingAndMarksWhereThereAreTooMany) {
  std::vector<Record> records;
  // The high half of the status byte is 9 for a note-on and 8 for a note-off, the low half is the
  // channel. Records are appended as called, so calls must run forward in time, and their order
  // within one instant matters to the peak.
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
  const RollSong song = rollSong(records);
  const RollLayout l = layoutRoll(song.survey, "T", {});

  // The level is what still sounds after all records of an instant, the peak the highest count
  // reached on the way. At 600 the count goes from 7 to 9 and back to 7, so a step begins there
  // though its level is unchanged. At 400 and 500 the note-off comes first, 7 to 6 to 7, so no
  // step begins.
  const struct {
    std::int64_t from;
    std::int64_t to;
    int level;
    int peak;
  } expected[] = {{0, 100, 7, 7},   {100, 200, 8, 8}, {200, 300, 7, 7}, {300, 350, 0, 0},
                  {350, 600, 7, 7}, {600, 650, 7, 9}, {650, 700, 6, 6}, {700, 700, 0, 0}};
  const std::vector<CountStep> counts = countSteps(l, song);
  ASSERT_EQ(counts.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    EXPECT_DOUBLE_EQ(counts[i].from, unitSeconds(expected[i].from));
    EXPECT_DOUBLE_EQ(counts[i].to, unitSeconds(expected[i].to));
    EXPECT_EQ(counts[i].level, expected[i].level);
    EXPECT_EQ(counts[i].peak, expected[i].peak);
  }
  const std::vector<OverLimit> overLimit = overLimitOf(l, song);
  // The second stretch has no length, because the count is back at 7 within the instant that took
  // it to 9; it must still be reported.
  ASSERT_EQ(overLimit.size(), 2u);
  EXPECT_DOUBLE_EQ(overLimit[0].from, unitSeconds(100));
  EXPECT_DOUBLE_EQ(overLimit[0].to, unitSeconds(200));
  EXPECT_EQ(overLimit[0].most, 8);
  EXPECT_DOUBLE_EQ(overLimit[1].from, unitSeconds(600));
  EXPECT_DOUBLE_EQ(overLimit[1].to, unitSeconds(600));
  EXPECT_EQ(overLimit[1].most, 9);
  // The lane reaches the highest count, and never less than one over the limit.
  EXPECT_EQ(l.countScale, 9);
  // The first seven records are just the opening note-ons, which peak at 7, so the scale rests on
  // its floor of 8.
  EXPECT_EQ(layoutRoll(surveyRecords({records.begin(), records.begin() + 7}), "T", {}).countScale,
            8);
}

TEST(RollWalks, CountsANoteNeverReleasedToTheEnd) {
  std::vector<Record> records = {{0, 0x90, 60, 0, 0},
                                 {0, 0x90, 62, 0, 0},
                                 {0, 0x80, 62, 100, 0},
                                 {0, 0x90, 64, 200, 0},
                                 {0, 0x80, 64, 300, 0}};
  const RollSong song = rollSong(records);
  const RollLayout l = layoutRoll(song.survey, "T", {});
  const std::vector<CountStep> counts = countSteps(l, song);
  ASSERT_EQ(counts.size(), 4u);
  // C4 sounds on to the end, when the last record has been played.
  const int levels[] = {2, 1, 2, 0};
  // Note 60 has no note-off, so it keeps the level at 1 between 100 and 200, and the last record
  // at 300 closes it together with 64.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(counts[i].level, levels[i]) << i;
  EXPECT_DOUBLE_EQ(counts.back().from, unitSeconds(300));
  EXPECT_TRUE(overLimitOf(l, song).empty());
}

TEST(RollWalks, StaysBoundedOnASongOfOneNoteStruckOverAndOver) {
  // 200,000 note-ons of one note, never released, a unit apart: a file that
  // would cost rows times notes, or notes times notes, if anything did.
  std::vector<Record> records;
  for (std::int64_t i = 0; i < 200000; ++i) records.push_back({0, 0x90, 60, i * 60, 0});
  const RollSong song = rollSong(records);
  const RollLayout l = layoutRoll(song.survey, "T", {});
  // The number of rows stays at 240 even though the notes span about ten hours.
  EXPECT_EQ(l.rows.size(), 240u);
  const LaneShares shares = shareLanes(l, song.survey, song.records);
  // Strips stop at eight however many notes overlap, while the count scale below still follows the
  // true number.
  EXPECT_EQ(shares[shares.size() - 1].count, 8u);
  EXPECT_EQ(l.countScale, 200000);
  // A note that others cover is drawn up to where the first of them starts.
  EXPECT_EQ(shares[0].coveredAt, unitSeconds(8 * 60));
  // With eight strips in turn, note 8 lands on the strip of note 0, and note 16 on that of note 8.
  EXPECT_EQ(shares[8].coveredAt, unitSeconds(16 * 60));
  const std::string svg = pianoRollSvg(l, song.survey, song.records);
  // Between 100 and 400 bytes a note: every note is drawn, and the size grows in line with their
  // number.
  EXPECT_GT(svg.size(), 200000u * 100);
  EXPECT_LT(svg.size(), 200000u * 400);
}

}  // namespace
}  // namespace notepack::sngdump
