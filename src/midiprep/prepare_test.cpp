#include "prepare.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "delay.hpp"
#include "midi_build.hpp"
#include "prepare_report.hpp"
#include "select.hpp"
#include "smf.hpp"

namespace notepack::midiprep {
namespace {

using namespace notepack::testing;  // the builders

Prepared prepareBytes(const Bytes& bytes, bool retime = true) {
  std::vector<std::string> warnings;
  const MidiFile file = parseMidiFile(bytes, warnings);
  EXPECT_TRUE(warnings.empty());
  return prepare(file, {retime});
}

// A format 1 file: a tempo track, and a track with a program change, a note
// ended by a velocity-0 note-on in running status, a controller and a note
// that starts where the first one ends.
const Bytes kSequencerFile =
    join({header(1, 2, 480), track(join({tempo(0, 600000), endOfTrack()})),
          track(join({event(0, {0xC0, 5}), event(0, {0x90, 60, 90}), event(240, {60, 0}),
                      event(0, {0xB0, 7, 100}), event(0, {0x90, 64, 80}), noteOff(240, 64),
                      endOfTrack()}))});

TEST(Prepare, RetimesIntoDriverUnits) {
  const Prepared prepared = prepareBytes(kSequencerFile);
  // 240 ticks at 480 a quarter and 0.6 s are 0.3 s: 100 units.
  const Bytes expected =
      prepared0(1, {retimedTempo(), event(0, {0x90, 60, 90}), event(100, {0x80, 60, 64}),
                    event(0, {0x90, 64, 80}), event(100, {0x80, 64, 64}), endOfTrack()});
  EXPECT_EQ(prepared.file, expected);
  EXPECT_EQ(describeDropped(prepared.dropped),
            "1 controller, 1 program change, 1 tempo (folded into the timing)");
  EXPECT_EQ(prepared.peak, 1);
  EXPECT_EQ(prepared.notes, 4u);
}

TEST(Prepare, KeepsTicksAndTemposWhenAsked) {
  const Prepared prepared = prepareBytes(kSequencerFile, false);
  // The tempo follows the notes of its instant, so that it times only what
  // comes after it, as the converter applies it.
  const Bytes expected =
      prepared0(480, {event(0, {0x90, 60, 90}), tempo(0, 600000), event(240, {0x80, 60, 64}),
                      event(0, {0x90, 64, 80}), event(240, {0x80, 64, 64}), endOfTrack()});
  EXPECT_EQ(prepared.file, expected);
}

TEST(Prepare, OrdersEachInstantWithoutLeavingANoteHanging) {
  // At tick 96 a retriggered note, in the order on-then-off; at tick 192 a
  // note of no length and a note-off of a note that is not sounding.
  const Prepared prepared =
      prepareBytes(smf0(96, {noteOn(0, 60), noteOn(96, 60), noteOff(0, 60), noteOn(96, 62),
                             noteOff(0, 62), noteOff(0, 70), noteOff(96, 60), endOfTrack()}));
  const Bytes expected =
      prepared0(1, {retimedTempo(), event(0, {0x90, 60, 100}), event(167, {0x80, 60, 64}),
                    event(0, {0x90, 60, 100}), event(333, {0x80, 60, 64}), endOfTrack()});
  EXPECT_EQ(prepared.file, expected);
  using Reason = LeftOutNote::Reason;
  EXPECT_EQ(prepared.leftOut, (NotesLeftOut{{{Reason::kZeroLength, 0, 38, 192, 0, 62},
                                             {Reason::kStrayOff, 0, 42, 192, 0, 70}},
                                            1,
                                            1}));
  EXPECT_EQ(leftOutWarnings(prepared.leftOut),
            (std::vector<std::string>{
                "track 1, offset 38, tick 192: D4 on channel 0 starts and ends at one "
                "instant; left out",
                "track 1, offset 42, tick 192: a note-off of A#4 on channel 0, which "
                "is not sounding; left out"}));
}

TEST(PrepareReport, NamesTheNotesLeftOutByPlaceAndCountsTheRest) {
  using Reason = LeftOutNote::Reason;
  const LeftOutNote zero{Reason::kZeroLength, 1, 120, 480, 9, 36};
  const LeftOutNote stray{Reason::kStrayOff, 0, 30, 0, 15, 127};
  const std::string zeroText =
      "track 2, offset 120, tick 480: C2 on channel 9 starts and ends at one instant; left out";
  const std::string strayText =
      "track 1, offset 30, tick 0: a note-off of G9 on channel 15, which is not sounding; left out";
  // One case a line: its name, the notes left out, the warnings.
  const auto check = [](const char* name, const NotesLeftOut& leftOut,
                        const std::vector<std::string>& lines) {
    EXPECT_EQ(leftOutWarnings(leftOut), lines) << name;
  };
  check("none", {}, {});
  check("each as met", {{stray, zero}, 1, 1}, {strayText, zeroText});
  check("all kept: no more to count", {{zero, zero, zero, zero, zero}, 5, 0}, {5, zeroText});
  check("the rest of each reason counted, zero-length first", {{zero, stray}, 6, 9},
        {zeroText, strayText, "1 more note starts and ends at one instant; left out",
         "4 more note-offs of notes that are not sounding; left out"});
  check("one more of each, in the singular", {{zero, stray}, 6, 6},
        {zeroText, strayText, "1 more note starts and ends at one instant; left out",
         "1 more note-off of a note that is not sounding; left out"});
}

TEST(Prepare, PlaysFormat2TracksOneAfterAnother) {
  const Bytes file =
      join({header(2, 2, 96), track(join({noteOn(0, 60), noteOff(96, 60), endOfTrack()})),
            track(join({noteOn(0, 64), noteOff(96, 64), endOfTrack()}))});
  const Prepared prepared = prepareBytes(file, false);
  const Bytes expected =
      prepared0(96, {noteOn(0, 60), noteOff(96, 60), noteOn(0, 64), noteOff(96, 64), endOfTrack()});
  EXPECT_EQ(prepared.file, expected);
}

TEST(Prepare, FindsGapsThatNoFileHolds) {
  // Seventeen longest delta-times of dropped controllers, 4563402735 ticks:
  // past 32 bits, which the length of the gap once lost (4563402735 / 96 *
  // 500000 / 3000 is 7922574192.7 units).
  Bytes longRest;
  for (int i = 0; i < 17; ++i) {
    const Bytes controller = event(0x0FFFFFFF, {0xB0, 7, 1});
    longRest.insert(longRest.end(), controller.begin(), controller.end());
  }
  const struct {
    const char* name;
    Bytes file;
    bool retime;
    Gap::Kind kind;
    std::uint64_t length;
    std::string text;
  } cases[] = {
      // 40000 units are 120 s.
      {"a rest too long for a song file",
       smf0(1, {tempo(0, 3000), noteOn(0, 60), noteOff(40000, 60), endOfTrack()}), true,
       Gap::Kind::kSongDelay, 40000,
       "track 1, offset 33, at 120.000 s (bar 10001, beat 1): 40000 units since the previous "
       "note; a song file holds at most 32767"},
      {"a rest of more ticks than 32 bits hold",
       join({header(0, 1, 96),
             track(join({noteOn(0, 60), longRest, noteOff(0, 60), endOfTrack()}))}),
       false, Gap::Kind::kSongDelay, 7922574192,
       "track 1, offset 145, at 23767722.578 s (bar 11883862, beat 2.16): 7922574192 units "
       "since the previous note; a song file holds at most 32767"},
      // Dropped controllers leave 2^28 + 2^28 - 2 ticks before a kept track
      // name, more than a delta-time holds.
      {"dropped events before a kept one",
       smf0(96, {event(0x0FFFFFFF, {0xB0, 7, 1}), meta(0x0FFFFFFF, kMetaTrackName, text("x")),
                 endOfTrack(0x0FFFFFFF)}),
       false, Gap::Kind::kMidiDelta, 536870910,
       "track 1, offset 29, at 2796202.656 s (bar 1398102, beat 2.31): 536870910 ticks since "
       "the previous event; a MIDI file holds at most 268435455"},
      // At a tempo of 0 the ticks take no time, so the song's delay is 0;
      // but no delta-time of the written file reaches the note-off.
      {"kept ticks between notes at a tempo of 0",
       smf0(96, {tempo(0, 0), noteOn(0, 60), event(0x0FFFFFFF, {0xB0, 7, 1}),
                 event(0x0FFFFFFF, {0xB0, 7, 2}), noteOff(1, 60), endOfTrack()}),
       false, Gap::Kind::kMidiDelta, 536870911,
       "track 1, offset 47, at 0.000 s (bar 1398102, beat 2.32): 536870911 ticks since the "
       "previous event; a MIDI file holds at most 268435455"},
  };
  for (const auto& c : cases) {
    const Prepared prepared = prepareBytes(c.file, c.retime);
    ASSERT_TRUE(prepared.gap.has_value()) << c.name;
    EXPECT_EQ(prepared.gap->kind, c.kind) << c.name;
    EXPECT_EQ(prepared.gap->length, c.length) << c.name;
    EXPECT_EQ(describeGap(*prepared.gap), c.text) << c.name;
    EXPECT_TRUE(prepared.file.empty()) << c.name;
  }
  // The end of a track is only a marker: it moves up to a delta-time's reach
  // (at a tempo of 0 the ticks take no time, so no rest is kept).
  const Prepared end = prepareBytes(
      smf0(96,
           {tempo(0, 0), noteOn(0, 60), event(0x0FFFFFFF, {0xB0, 7, 1}), endOfTrack(0x0FFFFFFF)}),
      false);
  EXPECT_FALSE(end.gap.has_value());
  EXPECT_EQ(end.file, prepared0(96, {noteOn(0, 60), tempo(0, 0), endOfTrack(0x0FFFFFFF)}));
}

// A tempo track whose end of track comes long after the notes, with a time
// signature after the last note; the notes' track: C4 from 0 to 3 s.
const Bytes kLongEnd =
    join({header(1, 2, 96),
          track(join({tempo(0, 500000), meta(0, kMetaTimeSignature, {4, 2, 24, 8}),
                      meta(960, kMetaTimeSignature, {3, 2, 24, 8}), endOfTrack(576)})),
          track(join({noteOn(0, 60), noteOff(576, 60), endOfTrack()}))});

TEST(Prepare, KeepsTheRestToTheEndThatWasChosen) {
  const Bytes firstNote = join(
      {noteOn(0, 60), meta(0, kMetaTimeSignature, {4, 2, 24, 8}), event(1000, {0x80, 60, 64})});
  struct Case {
    const char* name;
    Bytes file;
    bool retime;
    SongEnd end;
    Bytes written;
    std::string ending;
    std::string dropped;
  };
  const Case cases[] = {
      // 8 s are 2666.67 units, rounded to 2667: a rest of 1667 units after
      // the note-off at 1000, held by a note-off of C4, which is not sounding.
      {"the end of track", kLongEnd, true, SongEnd::kTrack,
       prepared0(1, {retimedTempo(), firstNote, meta(667, kMetaTimeSignature, {3, 2, 24, 8}),
                     event(1000, {0x80, 60, 0}), endOfTrack()}),
       "a rest of 5.000 s kept after the last note; the song ends at 8.000 s (bar 5, beat 3), its "
       "end of track",
       "1 tempo (folded into the timing)"},
      // Bar 3 begins at 4 s, 1333 units; the time signature after it is left
      // out with the rest of the song.
      {"the bar line after the last note", kLongEnd, true, SongEnd::kBar,
       prepared0(1, {retimedTempo(), firstNote, event(333, {0x80, 60, 0}), endOfTrack()}),
       "a rest of 1.000 s kept after the last note; the song ends at 4.000 s (bar 3, beat 1), the "
       "bar line after its last note",
       "1 meta event after the end, 1 tempo (folded into the timing)"},
      {"the last note", kLongEnd, true, SongEnd::kNote,
       prepared0(1, {retimedTempo(), firstNote, endOfTrack()}),
       "no rest after the last note; the song ends at 3.000 s (bar 2, beat 3), its last note; the "
       "5.000 s up to its end of track are left out",
       "1 meta event after the end, 1 tempo (folded into the timing)"},
      // Ticks kept, the rest is what the converter makes of 960 ticks at
      // the last tempo: 1666.67 units, truncated.
      {"the end of track in ticks", kLongEnd, false, SongEnd::kTrack,
       prepared0(96, {noteOn(0, 60), tempo(0, 500000), meta(0, kMetaTimeSignature, {4, 2, 24, 8}),
                      noteOff(576, 60), meta(384, kMetaTimeSignature, {3, 2, 24, 8}),
                      event(576, {0x80, 60, 0}), endOfTrack()}),
       "a rest of 5.000 s kept after the last note; the song ends at 8.000 s (bar 5, beat 3), its "
       "end of track",
       "nothing"},
      // The end of track at 3.646 s comes before the bar line at 4 s.
      {"an end of track before the bar line",
       smf0(96, {noteOn(0, 60), noteOff(576, 60), endOfTrack(124)}), true, SongEnd::kBar,
       prepared0(1, {retimedTempo(), noteOn(0, 60), event(1000, {0x80, 60, 64}),
                     event(215, {0x80, 60, 0}), endOfTrack()}),
       "a rest of 0.646 s kept after the last note; the song ends at 3.646 s (bar 2, beat 4.29), "
       "its end of track",
       "nothing"},
      // C4 sounds to the end, so the closing note-off takes the key above.
      {"a last note that is still sounding", smf0(96, {noteOn(0, 60), endOfTrack(96)}), true,
       SongEnd::kTrack,
       prepared0(1, {retimedTempo(), noteOn(0, 60), event(167, {0x80, 61, 0}), endOfTrack()}),
       "a rest of 0.500 s kept after the last note; the song ends at 0.500 s (bar 1, beat 2), its "
       "end of track",
       "nothing"},
      // 0.5 s and 0.50052 s both round to 167 units.
      {"an end of track within the last unit",
       smf0(960, {noteOn(0, 60), noteOff(960, 60), endOfTrack(1)}), true, SongEnd::kTrack,
       prepared0(1, {retimedTempo(), noteOn(0, 60), event(167, {0x80, 60, 64}), endOfTrack()}),
       "no rest after the last note; the song ends at 0.501 s (bar 1, beat 2), its end of track",
       "nothing"},
      // A signature in the rest counts the bars anew from the bar line before
      // it, so the next bar line after the note would fall behind the walk:
      // the song ends at the signature instead, 1.5625 s, 521 units.
      {"a time signature in the rest that counts the bars anew",
       smf0(96, {noteOn(0, 60), noteOff(96, 60), meta(104, kMetaText, text("x")),
                 meta(100, kMetaTimeSignature, {1, 2, 24, 8}), endOfTrack(300)}),
       true, SongEnd::kBar,
       prepared0(1, {retimedTempo(), noteOn(0, 60), event(167, {0x80, 60, 64}),
                     meta(354, kMetaTimeSignature, {1, 2, 24, 8}), event(0, {0x80, 60, 0}),
                     endOfTrack()}),
       "a rest of 1.062 s kept after the last note; the song ends at 1.562 s (bar 4, beat 1.12), "
       "the bar line after its last note",
       "1 text"},
      // Signatures after the bar line at 384 count the bars from bar lines
      // beyond it, yet it stays bar 2 where it was counted: 2 s, 667 units.
      {"time signatures after the bar line that count from beyond it",
       smf0(96, {noteOn(0, 60), noteOff(96, 60), meta(304, kMetaTimeSignature, {3, 2, 24, 8}),
                 meta(500, kMetaTimeSignature, {3, 2, 24, 8}), endOfTrack(100)}),
       true, SongEnd::kBar,
       prepared0(1, {retimedTempo(), noteOn(0, 60), event(167, {0x80, 60, 64}),
                     event(500, {0x80, 60, 0}), endOfTrack()}),
       "a rest of 1.500 s kept after the last note; the song ends at 2.000 s (bar 2, beat 1), the "
       "bar line after its last note",
       "2 meta event after the end"},
      {"no notes", smf0(96, {meta(0, kMetaTrackName, text("x")), endOfTrack(96)}), true,
       SongEnd::kNote,
       prepared0(1, {retimedTempo(), meta(0, kMetaTrackName, text("x")), endOfTrack(167)}),
       "no notes; the song ends at 0.500 s (bar 1, beat 2), its end of track", "nothing"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> warnings;
    const MidiFile file = parseMidiFile(c.file, warnings);
    const Prepared prepared = prepare(file, {c.retime, false, c.end});
    EXPECT_EQ(asText(prepared.file), asText(c.written)) << c.name;
    EXPECT_EQ(describeEnding(prepared.ending, c.end), c.ending) << c.name;
    EXPECT_EQ(describeDropped(prepared.dropped), c.dropped) << c.name;
  }
  // The closing note-off is no note event of the song.
  EXPECT_EQ(prepareBytes(kLongEnd).notes, 2u);
}

TEST(Prepare, RefusesARestLongerThanASongFileHolds) {
  // 40000 units are 120 s; ended at the note, the song is written.
  const Bytes file = smf0(1, {tempo(0, 3000), noteOn(0, 60), noteOff(1, 60), endOfTrack(40000)});
  const Prepared prepared = prepareBytes(file);
  EXPECT_FALSE(prepared.gap.has_value());
  EXPECT_TRUE(prepared.ending.restTooLong);
  EXPECT_TRUE(prepared.file.empty());
  EXPECT_EQ(describeLongRest(prepared.ending),
            "the rest after the last note, 40000 units (120.000 s), is longer than a song file "
            "holds (32767 units): --end bar or --end note ends the song sooner");
  std::vector<std::string> warnings;
  const Prepared ended = prepare(parseMidiFile(file, warnings), {true, false, SongEnd::kNote});
  EXPECT_FALSE(ended.ending.restTooLong);
  EXPECT_FALSE(ended.file.empty());
}

Bytes chordOf(std::uint8_t first, int size, std::uint32_t delta = 0) {
  Bytes out;
  for (int i = 0; i < size; ++i) {
    out = join({out, noteOn(i == 0 ? delta : 0, static_cast<std::uint8_t>(first + i))});
  }
  return out;
}
Bytes releaseOf(std::uint8_t first, int size, std::uint32_t delta) {
  Bytes out;
  for (int i = 0; i < size; ++i) {
    out = join({out, noteOff(i == 0 ? delta : 0, static_cast<std::uint8_t>(first + i))});
  }
  return out;
}

TEST(Prepare, CountsEachPlaceOverTheLimitOnce) {
  // Three places: 8 notes at tick 100 (3/4 time), back to 7, then 9 from
  // tick 300 rising to 10 at tick 350, back to 0; then 8 again at tick 500.
  const Bytes file = join(
      {header(0, 1, 96),
       track(join({meta(0, kMetaTimeSignature, {3, 2, 24, 8}), chordOf(60, 8, 100), noteOff(50, 67),
                   chordOf(80, 2, 150), noteOn(50, 90), releaseOf(60, 7, 50), releaseOf(80, 2, 0),
                   noteOff(0, 90), chordOf(40, 8, 100), releaseOf(40, 8, 10), endOfTrack()}))});
  std::vector<std::string> warnings;
  const MidiFile midi = parseMidiFile(file, warnings);
  const Prepared prepared = prepare(midi, {true, false});
  EXPECT_EQ(prepared.overflowCount, 3u);
  EXPECT_EQ(prepared.peak, 10);
  ASSERT_EQ(prepared.overflows.size(), 1u);  // only the first, unless all are asked for
  const Overflow& first = prepared.overflows[0];
  EXPECT_EQ(first.start.tick, 100u);
  EXPECT_EQ(first.peak, 8);
  EXPECT_EQ(first.notes, (std::vector<std::uint16_t>{60, 61, 62, 63, 64, 65, 66, 67}));
  ASSERT_EQ(prepared.worst.size(), 3u);
  EXPECT_EQ(prepared.worst[0].peak, 10);
  EXPECT_EQ(prepared.worst[0].start.tick, 300u);
  EXPECT_EQ(prepared.worst[0].peakPlace.tick, 350u);
  EXPECT_EQ(prepared.worst[0].notes.size(), 9u);
  EXPECT_EQ(prepared.worst[1].start.tick, 100u);  // of equal counts, the earlier first
  EXPECT_EQ(prepared.worst[2].start.tick, 500u);
  EXPECT_EQ(describeOverflow(prepared.worst[0]),
            "9 notes sounding at 1.562 s (bar 2, beat 1.12): channel 0: C4 C#4 D4 D#4 E4 F4 F#4 "
            "G#5 A5; up "
            "to 10 at 1.823 s (bar 2, beat 1.65)");
  EXPECT_EQ(prepared.overflows[0].start.barBeat.bar, 1u);
  // Notes of other channels are named by their note numbers alone, in the
  // order of channel and note.
  const Prepared channels =
      prepareBytes(smf0(96, {noteOn(0, 60, 100, 1), noteOn(0, 64, 100, 1), noteOn(0, 67, 100, 3),
                             noteOn(0, 72, 100, 3), noteOn(0, 48, 100, 9), noteOn(0, 50, 100, 9),
                             noteOn(0, 36, 100, 15), noteOn(0, 38, 100, 15), endOfTrack(96)}));
  ASSERT_EQ(channels.overflows.size(), 1u);
  EXPECT_EQ(describeNotes(channels.overflows[0].notes),
            "channel 1: C4 E4; channel 3: G4 C5; channel 9: C3 D3; channel 15: C2 D2");
  const Prepared all = prepare(midi, {true, true});
  ASSERT_EQ(all.overflows.size(), 3u);
  EXPECT_EQ(all.overflows[2].start.tick, 500u);
}

TEST(Prepare, OneLongPlaceOverTheLimitStaysOnePlace) {
  // A note-on, then 15,999 in its running status, none released: once past
  // the limit, the count only grows, and the place is described once.
  Bytes events = noteOn(0, 0);
  for (int i = 1; i < 16000; ++i) {
    events = join({events, event(1, {static_cast<std::uint8_t>(i % 128), 100})});
  }
  const Prepared prepared = prepareBytes(smf0(96, {events, endOfTrack()}));
  EXPECT_EQ(prepared.overflowCount, 1u);
  EXPECT_EQ(prepared.peak, 16000);
  ASSERT_EQ(prepared.overflows.size(), 1u);
  EXPECT_EQ(prepared.overflows[0].notes.size(), 8u);
  EXPECT_EQ(prepared.overflows[0].peak, 16000);
  EXPECT_EQ(describeNotes(std::vector<std::uint16_t>(20, 60), 3),
            "channel 0: C4 C4 C4 and 17 more");
}

TEST(Prepare, AHeldTimelineGivesWhatTheWalkGives) {
  std::vector<std::string> warnings;
  for (const Bytes& bytes :
       {kSequencerFile,
        smf0(96, {noteOn(0, 60), noteOn(96, 60), noteOff(0, 60), noteOn(96, 62), noteOff(0, 62),
                  noteOff(0, 70), noteOff(96, 60), endOfTrack()})}) {
    const MidiFile file = parseMidiFile(bytes, warnings);
    for (bool retime : {true, false}) {
      const Prepared walked = prepare(file, {retime, false});
      const Prepared held = prepare(file, buildTimeline(file), {retime, false});
      EXPECT_EQ(walked.file, held.file);
      EXPECT_EQ(walked.dropped, held.dropped);
      EXPECT_EQ(walked.leftOut, held.leftOut);
    }
  }
}

// A held file, walked from its bytes with the selection as a filter,
// prepares to what the parsed file prepares to with the same selection made:
// the file written, the counts, the places and the end. Meta events held
// from one instant to a later note are written with their own bytes.
TEST(Prepare, AHeldFileGivesWhatTheParsedFileGives) {
  const Bytes metasBeforeNotes =
      join({header(1, 3, 96),
            track(join({meta(0, kMetaTrackName, text("Song")), meta(10, kMetaTimeSignature, {3, 2}),
                        tempo(10, 400000), meta(10, kMetaSmpteOffset, {1, 2, 3, 4, 5}),
                        endOfTrack(300)})),
            track(join({noteOn(100, 60), noteOff(0, 70), noteOn(0, 64), noteOff(50, 60),
                        noteOff(50, 64), endOfTrack()})),
            track(join({noteOn(120, 48, 90, 1), noteOff(0, 48, 64, 1), noteOn(0, 50, 90, 2),
                        noteOff(90, 50, 64, 2), endOfTrack()}))});
  const SelectionLists selections[] = {{}, {{}, "2", {}, {}}, {{}, {}, {}, "1"}};
  for (const Bytes& bytes : {kSequencerFile, metasBeforeNotes}) {
    for (const SelectionLists& lists : selections) {
      const Selection selection = parseSelection(lists);
      for (const SongEnd end : {SongEnd::kTrack, SongEnd::kBar, SongEnd::kNote}) {
        for (const bool retime : {true, false}) {
          const PrepareOptions options{retime, true, end};
          std::vector<std::string> warnings;
          MidiFile parsed = parseMidiFile(bytes, warnings);
          select(parsed, selection);
          InStream in(bytes);
          const MidiFile held = holdMidiFile(in, warnings);
          const Prepared a = prepare(parsed, options);
          const Prepared b = prepare(held, options, selectHeld(held, selection).keep);
          EXPECT_EQ(a.file, b.file);
          EXPECT_FALSE(a.file.empty());
          EXPECT_EQ(a.notes, b.notes);
          EXPECT_EQ(a.dropped, b.dropped);
          EXPECT_EQ(a.leftOut, b.leftOut);
          EXPECT_EQ(a.peak, b.peak);
          EXPECT_EQ(describeEnding(a.ending, end), describeEnding(b.ending, end));
        }
      }
    }
  }
}

TEST(Prepare, RetimedFilesConvertExactly) {
  // Division 1 and 3000 us a quarter: the converter's floating-point steps
  // give back every delay exactly, so nothing is lost to truncation.
  for (std::uint32_t delta = 0; delta <= 40000; ++delta) {
    ASSERT_EQ(convertDelay(delta, 1, 3000), delta);
  }
  std::mt19937 random(7);
  for (int i = 0; i < 100000; ++i) {
    const std::uint32_t delta = random();
    ASSERT_EQ(convertDelay(delta, 1, 3000), delta);
  }
}

}  // namespace
}  // namespace notepack::midiprep
