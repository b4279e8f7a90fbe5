/*
 * Runs the matcher on small MIDI files built in memory, each against a song written as a list of
 * delays, statuses and notes. compare() parses the file, feeds the records in order and returns
 * the finished figures, which describe() puts on one line for a single check. A second group of
 * cases looks at how many events had to be held on the way. The limits of the tolerance are tested
 * on a comparison filled in by hand, without any file.
 */
#include "timing_compare.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "midi_build.hpp"

namespace notepack::sngdump {
namespace {

using namespace notepack::testing;  // the builders

// One record of a song: its delay in units after the record before it, and a status that holds
// both kind and channel, as 0x90 for a note-on of channel 0.
struct Step {
  std::int32_t delay = 0;
  std::uint8_t status = 0;
  std::uint8_t note = 0;
};

// A song's records from their delays, timed as the reader times them.
std::vector<Record> records(const std::vector<Step>& steps) {
  std::vector<Record> out;
  std::int64_t time = 0;
  for (const Step& s : steps) {
    // A record's time includes its own delay: delays of 0, 10 and 10 give the times 0, 10 and 20.
    time += s.delay;
    out.push_back({s.delay, s.status, s.note, time, 0});
  }
  return out;
}

// The status is in hex, the note and the time in decimal, and the index is one higher: "record 4
// (80 60 at 101)".
std::string refText(const RecordRef& r) {
  char text[96];
  std::snprintf(text, sizeof text, "record %zu (%02X %u at %lld)", r.index + 1, unsigned{r.status},
                unsigned{r.note}, static_cast<long long>(r.time));
  return text;
}

// Every figure of a comparison on one line, so that a case states them all.
std::string describe(const TimingComparison& t, double toleranceMs) {
  char text[512];
  std::snprintf(text, sizeof text,
                "division %u, compared %zu, records without an event %zu, events not in the song "
                "%zu, largest %+.3f ms, file %.3f ms, mean %+.3f ms, song end %lld, file end %.3f "
                "ms, end %+.3f ms, rest to end %s, within %g ms %s",
                unsigned{t.division}, t.compared, t.unmatchedRecords, t.unmatchedEvents, t.largest,
                t.largestMidiMs, t.mean(), static_cast<long long>(t.songEnd), t.midiEndMs,
                t.endDifference, t.restToEnd ? "yes" : "no", toleranceMs,
                t.within(toleranceMs) ? "yes" : "no");
  std::string line = text;
  // Both references are added only when their counts say that they were set; otherwise they would
  // print as a record 1 that means nothing.
  if (t.compared > 0) line += "; largest at " + refText(t.largestAt);
  if (t.unmatchedRecords > 0) line += "; first without an event " + refText(t.firstUnmatched);
  return line;
}

TimingComparison compare(const Bytes& file, const std::vector<Step>& steps, bool restToEnd) {
  InStream in(file);
  const MidiFile parsed = readTimedFile(in);
  // The outer braces are needed: with round brackets the line would declare a function that takes
  // a MidiNoteStream named parsed.
  TimingMatcher matcher{MidiNoteStream(parsed)};
  const std::vector<Record> song = records(steps);
  for (std::size_t i = 0; i < song.size(); ++i) {
    // Only the last record can be the closing one. For a song without records add() is not called
    // at all.
    matcher.add(song[i], i, restToEnd && i + 1 == song.size());
  }
  return matcher.finish();
}

// At 288000 us a quarter and division 96 a tick is one unit (3 ms), so the
// song's times and the file's meet exactly unless a case moves them.
const Bytes kTempo = tempo(0, 288000);

// A difference of one unit is 3 ms, twice the tolerance of 1.5 ms used here, so a single record
// moved by a unit is enough to fail a case.
TEST(TimingMatcher, MatchesEachRecordWithTheFirstEventOfItsKindLeft) {
  struct Case {
    const char* name;
    Bytes file;
    std::vector<Step> song;
    bool restToEnd;
    std::string expected;
  };
  // In the second case record 4 is at 101 units, 303 ms, against 300 ms in the file: +3 ms, and a
  // mean of 3 / 4 = 0.75. In the third, note 67 is sought to the end of the file, which leaves
  // both events of note 62 held; the last record then takes the note-off, and the note-on stays
  // over. In the last, 96 ticks are 500 ms and 166 units are 498 ms, hence -2 ms.
  const std::vector<Case> cases = {
      {"exact, the note-off of a velocity-0 note-on included",
       smf0(96, {kTempo, noteOn(0, 60), noteOn(0, 64), noteOff(100, 60), noteOn(0, 64, 0),
                 endOfTrack()}),
       {{0, 0x90, 60}, {0, 0x90, 64}, {100, 0x80, 60}, {0, 0x80, 64}},
       false,
       "division 96, compared 4, records without an event 0, events not in the song 0, largest "
       "+0.000 ms, file 0.000 ms, mean +0.000 ms, song end 100, file end 300.000 ms, end +0.000 "
       "ms, rest to end no, within 1.5 ms yes; largest at record 1 (90 60 at 0)"},
      {"a note-off a unit late, and the song ending before the file",
       smf0(96, {kTempo, noteOn(0, 60), noteOn(0, 64), noteOff(100, 64), noteOff(0, 60),
                 endOfTrack(20)}),
       {{0, 0x90, 60}, {0, 0x90, 64}, {100, 0x80, 64}, {1, 0x80, 60}},
       false,
       "division 96, compared 4, records without an event 0, events not in the song 0, largest "
       "+3.000 ms, file 300.000 ms, mean +0.750 ms, song end 101, file end 360.000 ms, end "
       "-57.000 ms, rest to end no, within 1.5 ms no; largest at record 4 (80 60 at 101)"},
      {"a repeated key matched in order, one record and one event left over",
       smf0(96, {kTempo, noteOn(0, 60), noteOff(10, 60), noteOn(0, 60), noteOff(10, 60),
                 noteOn(0, 62), noteOff(10, 62), endOfTrack()}),
       {{0, 0x90, 60},
        {10, 0x80, 60},
        {0, 0x90, 60},
        {10, 0x80, 60},
        {0, 0x90, 67},
        {10, 0x80, 62}},
       false,
       "division 96, compared 5, records without an event 1, events not in the song 1, largest "
       "+0.000 ms, file 0.000 ms, mean +0.000 ms, song end 30, file end 90.000 ms, end +0.000 "
       "ms, rest to end no, within 1.5 ms no; largest at record 1 (90 60 at 0); first without an "
       "event record 5 (90 67 at 20)"},
      {"the closing rest without an event in the file: only the end is compared",
       smf0(96, {kTempo, noteOn(0, 60), noteOff(50, 60), endOfTrack(50)}),
       {{0, 0x90, 60}, {50, 0x80, 60}, {50, 0x80, 0}},
       true,
       "division 96, compared 2, records without an event 0, events not in the song 0, largest "
       "+0.000 ms, file 0.000 ms, mean +0.000 ms, song end 100, file end 300.000 ms, end +0.000 "
       "ms, rest to end yes, within 1.5 ms yes; largest at record 1 (90 60 at 0)"},
      {"the closing rest with the file's own event for it, as midiprep writes",
       smf0(96, {kTempo, noteOn(0, 60), noteOff(50, 60), noteOff(49, 0), endOfTrack(1)}),
       {{0, 0x90, 60}, {50, 0x80, 60}, {50, 0x80, 0}},
       true,
       "division 96, compared 3, records without an event 0, events not in the song 0, largest "
       "+3.000 ms, file 297.000 ms, mean +1.000 ms, song end 100, file end 300.000 ms, end +0.000 "
       "ms, rest to end yes, within 1.5 ms no; largest at record 3 (80 0 at 100)"},
      {"at the default tempo a quarter is 166 units and 2 ms",
       smf0(96, {noteOn(0, 60), noteOff(96, 60), endOfTrack()}),
       {{0, 0x90, 60}, {166, 0x80, 60}},
       false,
       "division 96, compared 2, records without an event 0, events not in the song 0, largest "
       "-2.000 ms, file 500.000 ms, mean -1.000 ms, song end 166, file end 500.000 ms, end -2.000 "
       "ms, rest to end no, within 1.5 ms no; largest at record 2 (80 60 at 166)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(compare(c.file, c.song, c.restToEnd), 1.5), c.expected) << c.name;
  }
}

// The song's end stays 0 when no record is added, so the file's end at tick 10, 30 ms, makes it 30
// ms early. The one note-on is never read by a record and is counted by finish().
TEST(TimingMatcher, ASongWithoutRecordsComparesOnlyItsEnd) {
  const TimingComparison t = compare(smf0(96, {kTempo, noteOn(0, 60), endOfTrack(10)}), {}, false);
  EXPECT_EQ(describe(t, 1.5),
            "division 96, compared 0, records without an event 0, events not in the song 1, "
            "largest +0.000 ms, file 0.000 ms, mean +0.000 ms, song end 0, file end 30.000 ms, "
            "end -30.000 ms, rest to end no, within 1.5 ms no");
}

// The file is read only as far as the song's records need: what waits is
// the events read ahead of their records, however long the song.
TEST(TimingMatcher, HoldsOnlyTheEventsReadAheadOfTheirRecords) {
  Bytes scale;
  std::vector<Step> played;
  // The notes run from 40 to 79 and start again, so keys come back within the song. Each of the
  // 100 turns adds a note-on and a note-off to the file and the same two to the song, 200 pairs in
  // all.
  for (std::uint8_t n = 0; n < 100; ++n) {
    const Bytes on = noteOn(0, 40 + n % 40);
    const Bytes off = noteOff(10, 40 + n % 40);
    scale.insert(scale.end(), on.begin(), on.end());
    scale.insert(scale.end(), off.begin(), off.end());
    played.push_back({0, 0x90, static_cast<std::uint8_t>(40 + n % 40)});
    played.push_back({10, 0x80, static_cast<std::uint8_t>(40 + n % 40)});
  }
  const Bytes longScale = join({header(0, 1, 96), track(join({kTempo, scale, endOfTrack()}))});
  struct Case {
    const char* name;
    Bytes file;
    std::vector<Step> song;
    std::size_t compared;
    std::size_t mostWaiting;
  };
  // For the chord, the record of note 67 reads past 60 and 64, which makes two held; their own
  // records then take them without reading. In the merged tracks the events come at ticks 0, 10,
  // 20 and 30, just as the song plays them, so none is held. In the last case nothing matches note
  // 61, so all four events are held before the two later records take theirs.
  const std::vector<Case> cases = {
      {"a long song in step with its file", longScale, played, 200, 0},
      {"a chord written in another order than the file's",
       smf0(96, {kTempo, noteOn(0, 60), noteOn(0, 64), noteOn(0, 67), noteOff(10, 60),
                 noteOff(0, 64), noteOff(0, 67), endOfTrack()}),
       {{0, 0x90, 67}, {0, 0x90, 64}, {0, 0x90, 60}, {10, 0x80, 60}, {0, 0x80, 64}, {0, 0x80, 67}},
       6,
       2},
      {"two tracks merged, each record taking the next event",
       join({header(1, 2, 96), track(join({kTempo, noteOn(0, 60), noteOff(20, 60), endOfTrack()})),
             track(join({noteOn(10, 72), noteOff(20, 72), endOfTrack()}))}),
       {{0, 0x90, 60}, {10, 0x90, 72}, {10, 0x80, 60}, {10, 0x80, 72}},
       4,
       0},
      {"a record that the file lacks reads it to the end",
       smf0(96,
            {kTempo, noteOn(0, 60), noteOff(10, 60), noteOn(0, 62), noteOff(10, 62), endOfTrack()}),
       {{0, 0x90, 61}, {0, 0x90, 60}, {10, 0x80, 60}},
       2,
       4},
  };
  for (const Case& c : cases) {
    InStream in(c.file);
    const MidiFile parsed = readTimedFile(in);
    TimingMatcher matcher{MidiNoteStream(parsed)};
    const std::vector<Record> song = records(c.song);
    for (std::size_t i = 0; i < song.size(); ++i) matcher.add(song[i], i);
    // This is a peak: it does not fall when held events are matched. finish() would not raise it
    // either, since it counts unread events without holding them.
    EXPECT_EQ(matcher.mostWaiting(), c.mostWaiting) << c.name;
    EXPECT_EQ(matcher.finish().compared, c.compared) << c.name;
  }
}

TEST(TimingComparison, IsWithinAToleranceOnlyWhenNothingIsLeftOverOrOffByMore) {
  TimingComparison t;
  t.compared = 2;
  // Negative, to show that the size of the difference counts and not its sign, and equal to the
  // first tolerance, which still passes.
  t.largest = -1.5;
  t.endDifference = 40;  // a song that ends later is not early
  EXPECT_TRUE(t.within(1.5));
  EXPECT_FALSE(t.within(1.4));
  // Now only the early end decides: 1.6 ms is too much for 1.5 and little enough for 2.
  t.endDifference = -1.6;
  EXPECT_TRUE(t.endsEarly(1.5));
  EXPECT_FALSE(t.within(1.5));
  EXPECT_TRUE(t.within(2));
  // Anything left over fails whatever the tolerance. Events and records are tried one at a time,
  // so that each is seen to fail on its own.
  t.unmatchedEvents = 1;
  EXPECT_FALSE(t.within(2));
  t.unmatchedEvents = 0;
  t.unmatchedRecords = 1;
  EXPECT_FALSE(t.within(2));
}

}  // namespace
}  // namespace notepack::sngdump
