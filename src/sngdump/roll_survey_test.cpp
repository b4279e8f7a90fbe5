/*
 * Runs short record lists through surveyRecords and checks the totals, the keys and the length
 * kept for each note. The two helpers take the time first and put the channel into the status
 * byte, so a list reads as a timeline. Notes are numbered by their note-ons, whatever order they
 * end in.
 */
#include "roll_survey.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace notepack::sngdump {
namespace {

Record on(std::int64_t time, unsigned channel, unsigned note) {
  return {0, static_cast<std::uint8_t>(0x90 | channel), static_cast<std::uint8_t>(note), time, 0};
}
Record off(std::int64_t time, unsigned channel, unsigned note) {
  return {0, static_cast<std::uint8_t>(0x80 | channel), static_cast<std::uint8_t>(note), time, 0};
}

TEST(RollSurvey, GathersWhatTheLayoutNeedsAndEachNotesLength) {
  // A stray note-off first; C4 struck twice on channel 0 (the first
  // note-off ends the first), a drum never released, a note of no length.
  const RollSurvey s =
      surveyRecords({off(0, 0, 50), on(0, 0, 60), on(10, 0, 60), off(30, 0, 60), on(40, 9, 36),
                     off(50, 0, 60), on(60, 2, 200), off(60, 2, 200), off(90, 3, 70)});
  EXPECT_EQ(s.records, 9u);
  EXPECT_EQ(s.length, 90);
  EXPECT_EQ(s.notes, 4u);
  EXPECT_EQ(s.notesPerChannel[0], 2u);
  EXPECT_EQ(s.notesPerChannel[2], 1u);
  EXPECT_EQ(s.notesPerChannel[9], 1u);
  EXPECT_EQ(s.keys[0].count(), 1u);
  EXPECT_TRUE(s.keys[0][60]);
  EXPECT_TRUE(s.keys[2][200]) << "a note byte past 127 is kept as it is";
  EXPECT_TRUE(s.keys[9][36]);
  EXPECT_TRUE(s.unreleased);
  // Two sound at once three times over: both notes of key 60 from 10, the second of them with the
  // drum from 40, and the drum with the instant note at 60.
  EXPECT_EQ(s.mostSounding, 2);
  EXPECT_FALSE(s.overLimit);
  ASSERT_EQ(s.lengths.size(), 4u);
  // The drum ends at the song's length, which the closing note-off carries to 90 though it ends no
  // note.
  const struct {
    std::int64_t start;
    bool released;
    std::int64_t end;
  } notes[] = {{0, true, 30}, {10, true, 50}, {40, false, 90}, {60, true, 60}};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE("note " + std::to_string(i));
    EXPECT_EQ(s.lengths.released(i), notes[i].released);
    EXPECT_EQ(s.lengths.end(i, notes[i].start, s.length), notes[i].end);
  }
}

TEST(RollSurvey, KeepsLengthsOfFourBillionUnitsAndMoreAside) {
  // Lengths either side of what four bytes hold, in an order other than
  // that of their notes' ends.
  const std::int64_t big = std::int64_t{1} << 32;
  // A length of big - 3 is the longest that fits in four bytes, as big - 2 is already a mark. Note
  // 1 goes aside before note 0, so looking them up relies on the sort in finish.
  const RollSurvey s = surveyRecords({on(0, 0, 60), on(0, 1, 60), on(0, 2, 60), off(big - 3, 2, 60),
                                      off(big - 2, 1, 60), off(big + 5, 0, 60)});
  EXPECT_EQ(s.lengths.end(0, 0, s.length), big + 5);
  EXPECT_EQ(s.lengths.end(1, 0, s.length), big - 2);
  EXPECT_EQ(s.lengths.end(2, 0, s.length), big - 3);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(s.lengths.released(i));
}

TEST(RollSurvey, TellsASongWithMoreNotesThanTheDriverPlays) {
  std::vector<Record> records;
  for (unsigned n = 0; n < 8; ++n) records.push_back(on(0, 0, 60 + n));
  for (unsigned n = 0; n < 8; ++n) records.push_back(off(10, 0, 60 + n));
  const RollSurvey over = surveyRecords(records);
  EXPECT_TRUE(over.overLimit);
  EXPECT_EQ(over.mostSounding, 8);
  EXPECT_FALSE(over.unreleased);
  // Index 7 is the note-on of 67 and the last record is its note-off, so the whole note goes.
  records.erase(records.begin() + 7);  // seven at once: none too many
  records.pop_back();
  EXPECT_FALSE(surveyRecords(records).overLimit);
}

}  // namespace
}  // namespace notepack::sngdump
