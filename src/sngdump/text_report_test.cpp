/*
 * Compares the text report with its expected wording, character by character, so that a changed
 * width, blank or order of sections fails. Whole reports come from reportText, once for the small
 * song with its listing and once for a song without records. The other tests call one method of a
 * TextReport that writes into a string, or one of the free functions, with values filled in by
 * hand to reach cases that the small song lacks.
 */
#include "text_report.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "output.hpp"
#include "small_song.hpp"

namespace notepack::sngdump {
namespace {

using namespace notepack::testing;  // the small song

// The note-off of E4 in record 4 shows up twice: in the summary as a note not sounding, and in the
// timing as a record without an event. Of the six records 4 are compared and 1 is unmatched; the
// closing rest has no event and is not counted as a fault. The mean of -0.500 ms is a total of -2
// ms over the 4 compared.
TEST(TextReport, ListsEveryRecordThenTheSummaryAndTheTiming) {
  const TimingComparison timing = smallSongTiming();
  EXPECT_EQ(reportText<TextReport>(true, smallSong(), &timing),
            "song file: TUNE.SNG\n"
            "converted from: TUNE.MID\n"
            "label: song_TUNE\n"
            "\n"
            "  record     units        ms  delay  event     channel  note\n"
            "       1         0         0      0  note-on         0    60 C4\n"
            "       2         0         0      0  note-on         9    36 Bass Drum 1 (36)\n"
            "       3       166       498    166  note-off        0    60 C4\n"
            "       4       176       528     10  note-off        0    64 E4\n"
            "       5       176       528      0  note-off        9    36 Bass Drum 1 (36)\n"
            "       6      1176      3528   1000  note-off        0     0 C-1  rest to the end\n"
            "\n"
            "summary:\n"
            "  records: 6\n"
            "  note-ons per channel: 0: 1, 9: 1\n"
            "  length: 1176 units, 3528 ms (0:03.528)\n"
            "  rest to the end: 1000 units, 3000 ms (record 6)\n"
            "  peak: 2 notes sounding, first at 0 ms (record 2)\n"
            "  more than 7 notes sounding: never\n"
            "  note-ons never released: none\n"
            "  note-offs of notes not sounding: 1 note-off:\n"
            "    E4 (64) on channel 0 at 528 ms (record 4)\n"
            "\n"
            "timing against TUNE.MID (division 96):\n"
            "  note records compared: 4\n"
            "  records without a note event in the MIDI file: 1 (first: record 4, a note-off of "
            "E4 (64) on channel 0)\n"
            "  note events of the MIDI file not in the song: 0\n"
            "  largest difference: -2.000 ms at record 3 (note-off of C4 (60) on channel 0): "
            "500.000 ms in the MIDI file, 498 ms in the song\n"
            "  mean difference: -0.500 ms\n"
            "  end: 3530.000 ms in the MIDI file (its end of track), 3528 ms in the song: -2.000 "
            "ms\n"
            "  verdict: timing off by more than 1.5 ms: -2.000 ms at record 3; the song ends "
            "2.000 ms before the end of track of TUNE.MID; 1 record without a note event in "
            "TUNE.MID\n");
}

// A number longer than its column pushes the rest of its row to the right, but loses no digit and
// keeps the blank before the next column. The time of 12345678901 units and its 37037036703 ms
// also need more than 32 bits. Note 200 has no drum sound, so on a drum channel it falls back to
// "drum 200".
TEST(TextReport, ColumnsWidenForNumbersLongerThanTheirWidth) {
  std::string text;
  cli::Output out(&text);
  TextReport r(out, true, kWideDrums);
  for (const WideRecord& w : kWideRecords) r.record(w.index, w.record, false);
  // The braces give delay 5, status 0x80, note 0 and time 7, in that order. Index 7 prints as
  // record 8, and 7 units as 21 ms.
  r.record(7, {5, 0x80, 0, 7, 0}, true);
  EXPECT_EQ(text,
            "       1         0         0      0  note-on         0    36 C2\n"
            "       2         0         0      0  note-on         9    36 Bass Drum 1 (36)\n"
            "       3         0         0      0  note-on        15    35 Acoustic Bass Drum (35)\n"
            "100000000 999999999 2999999997      0  note-off        0   200 G#15\n"
            "123456789 12345678901 37037036703  32767  note-on        15   200 drum 200\n"
            "123456790 12345678901 37037036703      0  note-off        0    36 C2\n"
            "123456791 12345678901 37037036703      0  note-off        9    36 Bass Drum 1 (36)\n"
            "       8         7        21      5  note-off        0     0 C-1  rest to the end\n");
}

// Without the listing the heading goes as well, and one blank line parts the label from the
// summary. The lines on the largest and the mean difference are missing because nothing was
// compared.
TEST(TextReport, WithoutTheListingOrAnythingCompared) {
  // The fields are set by hand and must agree with each other: a song that ends at 0 against a
  // file of 1000 ms is 1000 ms early. Three events left over against none compared is also what
  // brings out the hint.
  TimingComparison nothing;
  nothing.division = 480;
  nothing.unmatchedEvents = 3;
  nothing.midiEndMs = 1000;
  nothing.endDifference = -1000;
  EXPECT_EQ(reportText<TextReport>(false, {}, &nothing),
            "song file: TUNE.SNG\n"
            "converted from: TUNE.MID\n"
            "label: song_TUNE\n"
            "\n"
            "summary:\n"
            "  records: 0\n"
            "  note-ons per channel: none\n"
            "  length: 0 units, 0 ms (0:00.000)\n"
            "  peak: no notes sounding\n"
            "  more than 7 notes sounding: never\n"
            "  note-ons never released: none\n"
            "  note-offs of notes not sounding: none\n"
            "\n"
            "timing against TUNE.MID (division 480):\n"
            "  note records compared: 0\n"
            "  records without a note event in the MIDI file: 0\n"
            "  note events of the MIDI file not in the song: 3\n"
            "  end: 1000.000 ms in the MIDI file (its end of track), 0 ms in the song: -1000.000 "
            "ms\n"
            "  verdict: the song ends 1000.000 ms before the end of track of TUNE.MID (midiprep "
            "keeps the end); 3 note events of TUNE.MID not in the song\n"
            "  TUNE.MID is probably not the file that notepack converted: most of its note events "
            "are not in the song (after midiprep, compare with the file that midiprep wrote)\n");
}

TEST(TextReport, NamesTheFirstFewPlacesOfEachFaultAndCountsTheRest) {
  Analysis a;
  a.records = 40;
  a.noteOnsPerChannel[3] = 20;
  // Three milliseconds past a full minute, to show the carry: 20001 units are 60003 ms,
  // "1:00.003".
  a.length = 20001;
  a.peak = 9;
  a.peakRecord = 8;
  a.peakTime = 100;
  a.crowdCount = 12;
  // Six crowds are listed although five are shown, so the report has to cut the list itself. They
  // sound 8 and 9 notes in turn, and records 7 to 11 print as 8 to 12.
  for (int i = 0; i < 6; ++i) a.crowds.push_back({static_cast<std::size_t>(7 + i), 100, 8 + i % 2});
  a.hangingCount = 1;
  // The report reads the channel, the note, the start of 10 units (30 ms) and the index 1 of its
  // note-on (record 2).
  a.hanging = {{3, 38, 10, 20001, 1, 40, false}};
  a.strayOffCount = 6;
  // Only as many places as are shown are listed, against a count of 6. That is enough for "the
  // first 5", since the heading compares the count with the length of the list.
  for (std::size_t i = 0; i < kPlacesShown; ++i) a.strayOffs.push_back({20 + i, 200, 4, 60});
  std::string text;
  {
    cli::Output out(&text);
    // Channel 3 plays drums here, and channel 9 is named by pitch.
    TextReport r(out, false, 1u << 3);
    r.summary(a);
    out.flush();
  }
  EXPECT_EQ(text,
            "\nsummary:\n"
            "  records: 40\n"
            "  note-ons per channel: 3: 20\n"
            "  length: 20001 units, 60003 ms (1:00.003)\n"
            "  peak: 9 notes sounding, first at 300 ms (record 9)\n"
            "  more than 7 notes sounding: 12 times, the first 5:\n"
            "    at 300 ms (record 8): 8 notes\n"
            "    at 300 ms (record 9): 9 notes\n"
            "    at 300 ms (record 10): 8 notes\n"
            "    at 300 ms (record 11): 9 notes\n"
            "    at 300 ms (record 12): 8 notes\n"
            "  note-ons never released: 1 note:\n"
            "    Acoustic Snare (38) on channel 3 from 30 ms (record 2)\n"
            "  note-offs of notes not sounding: 6 note-offs, the first 5:\n"
            "    C4 (60) on channel 4 at 600 ms (record 21)\n"
            "    C4 (60) on channel 4 at 600 ms (record 22)\n"
            "    C4 (60) on channel 4 at 600 ms (record 23)\n"
            "    C4 (60) on channel 4 at 600 ms (record 24)\n"
            "    C4 (60) on channel 4 at 600 ms (record 25)\n");
}

// Each case also expects an empty hint: even the one with an event left over has 10 compared
// against it.
TEST(TextReport, TheVerdictNamesEachWayTheTimingFails) {
  struct Case {
    const char* name;
    TimingComparison t;
    std::string verdict;
  };
  // A difference of exactly the tolerance still passes; the next case is 0.001 ms over and fails.
  // The other cases start from this one, so that only what they change can appear in their
  // verdict.
  TimingComparison exact;
  exact.compared = 10;
  exact.largest = 1.5;
  TimingComparison late = exact;
  late.largest = 1.501;
  late.largestAt.index = 6;
  TimingComparison early = exact;
  early.endDifference = -2.25;
  // With a closing rest in the song, the remark that midiprep keeps the end must not appear.
  early.restToEnd = true;
  TimingComparison leftOver = exact;
  // Two of one and one of the other cover the plural and the singular wording.
  leftOver.unmatchedRecords = 2;
  leftOver.unmatchedEvents = 1;
  const std::vector<Case> cases = {
      {"within", exact, "timing within 1.5 ms"},
      {"a note off by more", late, "timing off by more than 1.5 ms: +1.501 ms at record 7"},
      {"an early end after a closing rest", early,
       "the song ends 2.250 ms before the end of track of T.MID"},
      {"records and events left over", leftOver,
       "2 records without a note event in T.MID; 1 note event of T.MID not in the song"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(timingVerdict("T.MID", c.t, 1.5), c.verdict) << c.name;
    EXPECT_EQ(timingHint("T.MID", c.t), "") << c.name;
  }
  // The same comparison passes under a wider tolerance, which is printed without needless
  // decimals: "2 ms", not "2.000 ms".
  EXPECT_EQ(timingVerdict("T.MID", late, 2), "timing within 2 ms");
}

// At 3 ms a unit, 20000 units are exactly one minute, where the seconds must return to 00. 400000
// units show minutes of two digits.
TEST(TextReport, ClockTimeShowsMinutesSecondsAndMilliseconds) {
  EXPECT_EQ(clockTime(0), "0:00.000");
  EXPECT_EQ(clockTime(4192), "0:12.576");
  EXPECT_EQ(clockTime(20000), "1:00.000");
  EXPECT_EQ(clockTime(400000), "20:00.000");
}

}  // namespace
}  // namespace notepack::sngdump
