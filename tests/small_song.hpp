// A small song for the tests of sngdump's reports, with every kind of record
// a listing names, its timing against its file as numbers, and the calls a
// report is given as sngdump reads a song.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "output.hpp"
#include "song_records.hpp"
#include "song_report.hpp"
#include "timing_compare.hpp"

namespace notepack::testing {

inline const sngdump::SongHeader kSmallSongHeader{"TUNE.MID", "song_TUNE"};

// A note and a drum at once, the note's end, a note-off of a note not
// sounding, the drum's end, and the closing rest that midiprep writes.
inline std::vector<sngdump::Record> smallSong() {
  const struct {
    std::int32_t delay;
    std::uint8_t status;
    std::uint8_t note;
  } steps[] = {{0, 0x90, 60},  {0, 0x99, 36}, {166, 0x80, 60},
               {10, 0x80, 64}, {0, 0x89, 36}, {1000, 0x80, 0}};
  std::vector<sngdump::Record> records;
  std::int64_t time = 0;
  for (const auto& s : steps) {
    time += s.delay;
    records.push_back({s.delay, s.status, s.note, time, 0});
  }
  return records;
}

// The small song's timing against its file: the note's end 2 ms early, the
// stray note-off without an event, the song's end 2 ms early.
inline sngdump::TimingComparison smallSongTiming() {
  sngdump::TimingComparison t;
  t.division = 96;
  t.compared = 4;
  t.unmatchedRecords = 1;
  t.firstUnmatched = {3, 0x80, 64, 176};
  t.largest = -2.0;
  t.largestAt = {2, 0x80, 60, 166};
  t.largestMidiMs = 500.0;
  t.total = -2.0;
  t.songEnd = 1176;
  t.midiEndMs = 3530.0;
  t.endDifference = -2.0;
  t.restToEnd = true;
  return t;
}

// Tells `report` about TUNE.SNG made of `records`, the last being the
// closing rest, as sngdump does, with the timing against TUNE.MID at 1.5 ms
// when there is one.
inline void tellReport(sngdump::SongReport& report, const std::vector<sngdump::Record>& records,
                       const sngdump::TimingComparison* timing) {
  sngdump::Analyser analyser(false);
  report.begin("TUNE.SNG", kSmallSongHeader);
  for (std::size_t i = 0; i < records.size(); ++i) {
    const bool rest = i + 1 == records.size();
    report.record(i, records[i], rest);
    analyser.add(records[i], rest);
  }
  report.summary(analyser.finish());
  if (timing) report.timing("TUNE.MID", *timing, 1.5);
  report.end();
}

// What a report of type `Report` writes of TUNE.SNG made of `records` (see
// tellReport), with the default drum channel, each record listed when asked.
template <typename Report>
std::string reportText(bool listRecords, const std::vector<sngdump::Record>& records,
                       const sngdump::TimingComparison* timing) {
  std::string text;
  cli::Output out(&text);
  Report report(out, listRecords, sngdump::kDefaultDrumChannels);
  tellReport(report, records, timing);
  out.flush();
  return text;
}

// Records whose numbers outgrow the listing's columns, a drum mask of
// channels 9 and 15, notes above 127, and the same key named as a pitch and
// as a drum, each more than once.
struct WideRecord {
  std::size_t index;
  sngdump::Record record;
};
inline constexpr std::uint16_t kWideDrums = (1u << 9) | (1u << 15);
inline const WideRecord kWideRecords[] = {
    {0, {0, 0x90, 36, 0, 0}},
    {1, {0, 0x99, 36, 0, 0}},
    {2, {0, 0x9F, 35, 0, 0}},
    {99999999, {0, 0x80, 200, 999999999, 0}},
    {123456788, {32767, 0x9F, 200, 12345678901, 0}},
    {123456789, {0, 0x80, 36, 12345678901, 0}},
    {123456790, {0, 0x89, 36, 12345678901, 0}},
};

}  // namespace notepack::testing
