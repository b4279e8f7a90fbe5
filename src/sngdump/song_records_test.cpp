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
  const Analysis analysis =
      analyse(timed({off(0, 50), on(10, 60), on(10, 60), off(10, 60), on(0, 70, 3), off(10, 60)}));
  ASSERT_EQ(analysis.notes.size(), 3u);
  EXPECT_EQ(analysis.notes[0].start, 10);
  EXPECT_EQ(analysis.notes[0].end, 30);
  EXPECT_EQ(analysis.notes[1].end, 40);
  EXPECT_FALSE(analysis.notes[2].released);
  EXPECT_EQ(analysis.notes[2].end, 40);
  ASSERT_EQ(analysis.strayOffs.size(), 1u);
  EXPECT_EQ(analysis.strayOffs[0].record, 0u);
  EXPECT_EQ(analysis.strayOffs[0].note, 50u);
  EXPECT_EQ(analysis.strayOffCount, 1u);
  ASSERT_EQ(analysis.hanging.size(), 1u);
  EXPECT_EQ(analysis.hanging[0].channel, 3u);
  EXPECT_EQ(analysis.hanging[0].note, 70u);
  EXPECT_EQ(analysis.hanging[0].onRecord, 4u);
  EXPECT_EQ(analysis.hanging[0].start, 30);
  EXPECT_EQ(analysis.noteOnsPerChannel[0], 2u);
  EXPECT_EQ(analysis.noteOnsPerChannel[3], 1u);
  EXPECT_EQ(analysis.peak, 2);
  EXPECT_EQ(analysis.peakRecord, 2u);
  EXPECT_EQ(analysis.length, 40);
  EXPECT_TRUE(analysis.crowds.empty());
}

TEST(Analyse, TakesTheClosingRecordAsTheRestToTheEnd) {
  // The same stray note-off of C4 twice: within the song a fault, as the
  // closing record the rest it holds, which ends no note and is no fault.
  Analyser analyser(true);
  const std::vector<Record> records = timed({on(0, 60), off(10, 60), off(5, 60), off(20, 60)});
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(analyser.ends(records[i]), i == 1) << i;
    analyser.add(records[i], i + 1 == records.size());
  }
  const Analysis analysis = analyser.finish();
  ASSERT_TRUE(analysis.restToEnd.has_value());
  EXPECT_EQ(analysis.restToEnd->record, 3u);
  EXPECT_EQ(analysis.restToEnd->units, 20);
  EXPECT_EQ(analysis.strayOffCount, 1u);
  EXPECT_EQ(analysis.strayOffs.at(0).record, 2u);
  EXPECT_EQ(analysis.length, 35);
  EXPECT_EQ(analysis.records, 4u);
  // Without it the song has no rest to its end.
  EXPECT_FALSE(analyse(records).restToEnd.has_value());
  EXPECT_EQ(analyse(records).strayOffCount, 2u);
}

TEST(Analyse, ReportsEveryNoteOnAboveTheDriversLimit) {
  std::vector<Record> records;
  for (unsigned n = 0; n < 9; ++n) records.push_back(on(n == 0 ? 0 : 5, 60 + n));
  const Analysis analysis = analyse(timed(records));
  ASSERT_EQ(analysis.crowds.size(), 2u);
  EXPECT_EQ(analysis.crowds[0].record, 7u);
  EXPECT_EQ(analysis.crowds[0].time, 35);
  EXPECT_EQ(analysis.crowds[0].sounding, 8);
  EXPECT_EQ(analysis.crowds[1].sounding, 9);
  EXPECT_EQ(analysis.crowdCount, 2u);
  EXPECT_EQ(analysis.peak, 9);
}

TEST(Analyse, WithoutNotesKeepsCountsAndTheFirstPlacesOnly) {
  // 20 note-ons never released over the limit, 20 stray note-offs: the
  // counts are whole, the places and the memory are not.
  std::vector<Record> records;
  for (unsigned n = 0; n < 27; ++n) records.push_back(on(1, 40 + n, n % 16));
  for (unsigned n = 0; n < 20; ++n) records.push_back(off(1, 100 + n));
  records = timed(records);
  Analyser analyser(false);
  for (const Record& r : records) analyser.add(r);
  const Analysis analysis = analyser.finish();
  EXPECT_TRUE(analysis.notes.empty());
  EXPECT_EQ(analysis.records, 47u);
  EXPECT_EQ(analysis.crowdCount, 20u);
  ASSERT_EQ(analysis.crowds.size(), kPlacesShown);
  EXPECT_EQ(analysis.crowds[0].record, 7u);
  EXPECT_EQ(analysis.strayOffCount, 20u);
  ASSERT_EQ(analysis.strayOffs.size(), kPlacesShown);
  EXPECT_EQ(analysis.strayOffs[4].record, 31u);
  EXPECT_EQ(analysis.hangingCount, 27u);
  ASSERT_EQ(analysis.hanging.size(), kPlacesShown);
  for (std::size_t i = 0; i < kPlacesShown; ++i) EXPECT_EQ(analysis.hanging[i].onRecord, i);
  EXPECT_EQ(analysis.peak, 27);
  EXPECT_EQ(analysis.peakTime, 27);
  // The same records with notes kept give the same counts.
  const Analysis kept = analyse(records);
  EXPECT_EQ(kept.notes.size(), 27u);
  EXPECT_EQ(kept.crowds.size(), 20u);
  EXPECT_EQ(kept.hangingCount, analysis.hangingCount);
  EXPECT_EQ(kept.strayOffCount, analysis.strayOffCount);
}

TEST(Analyse, ReusesTheRoomOfEndedNotes) {
  // A long song of short notes: the same pool slot each time, and every
  // note-off ends the note it belongs to.
  std::vector<Record> records;
  for (int i = 0; i < 1000; ++i) {
    records.push_back(on(1, 60 + i % 3));
    records.push_back(off(2, 60 + i % 3));
  }
  const Analysis analysis = analyse(timed(records));
  EXPECT_EQ(analysis.peak, 1);
  EXPECT_EQ(analysis.hangingCount, 0u);
  EXPECT_EQ(analysis.strayOffCount, 0u);
  ASSERT_EQ(analysis.notes.size(), 1000u);
  EXPECT_EQ(analysis.notes[999].end - analysis.notes[999].start, 2);
}

}  // namespace
}  // namespace notepack::sngdump
