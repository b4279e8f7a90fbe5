#include "song_records.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace notepack::sngdump {
namespace {

Record on(std::int32_t delay, unsigned note, unsigned channel = 0) {
  return {delay, static_cast<std::uint8_t>(0x90 | channel), static_cast<std::uint8_t>(note), 0, 0};
}
Record off(std::int32_t delay, unsigned note, unsigned channel = 0) {
  return {delay, static_cast<std::uint8_t>(0x80 | channel), static_cast<std::uint8_t>(note), 0, 0};
}

std::vector<Record> timed(std::vector<Record> records) {
  std::int64_t time = 0;
  for (Record& r : records) r.time = time += r.delay;
  return records;
}

TEST(Analyse, PairsNotesAndFindsWhatLooksWrong) {
  // A stray note-off, two overlapping notes of one number (the first note-off
  // ends the earlier), a note on channel 3 never released.
  const Analysis a =
      analyse(timed({off(0, 50), on(10, 60), on(10, 60), off(10, 60), on(0, 70, 3), off(10, 60)}));
  ASSERT_EQ(a.notes.size(), 3u);
  EXPECT_EQ(a.notes[0].start, 10);
  EXPECT_EQ(a.notes[0].end, 30);
  EXPECT_EQ(a.notes[1].end, 40);
  EXPECT_FALSE(a.notes[2].released);
  EXPECT_EQ(a.notes[2].end, 40);
  EXPECT_EQ(a.strayOffs, std::vector<std::size_t>{0});
  EXPECT_EQ(a.noteOnsPerChannel[0], 2u);
  EXPECT_EQ(a.noteOnsPerChannel[3], 1u);
  EXPECT_EQ(a.peak, 2);
  EXPECT_EQ(a.peakRecord, 2u);
  EXPECT_EQ(a.length, 40);
  EXPECT_TRUE(a.crowds.empty());
}

TEST(Analyse, ReportsEveryNoteOnAboveTheDriversLimit) {
  std::vector<Record> records;
  for (unsigned n = 0; n < 9; ++n) records.push_back(on(n == 0 ? 0 : 5, 60 + n));
  const Analysis a = analyse(timed(records));
  ASSERT_EQ(a.crowds.size(), 2u);
  EXPECT_EQ(a.crowds[0].record, 7u);
  EXPECT_EQ(a.crowds[0].time, 35);
  EXPECT_EQ(a.crowds[0].sounding, 8);
  EXPECT_EQ(a.crowds[1].sounding, 9);
  EXPECT_EQ(a.peak, 9);
}

}  // namespace
}  // namespace notepack::sngdump
