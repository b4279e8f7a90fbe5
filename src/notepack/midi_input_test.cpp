/*
 * Feeds hand-built bytes to the field readers directly and, by converting whole files in memory,
 * to the event loop and the meta events. The conversion tests share convert(), which checks and
 * strips the fixed heads of log and song, leaving the part that the events produced. Expected
 * texts are mostly spelled out in full, because pending delta-times, bytes left in the buffer by
 * earlier events and the point where a run stops all show in them.
 */
#include "midi_input.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fatal.hpp"
#include "midi_build.hpp"
#include "run_control.hpp"
#include "smf.hpp"

namespace notepack {
namespace {

using testing::Bytes;
using testing::endOfTrack;
using testing::event;
using testing::meta;
using testing::noteOff;
using testing::noteOn;
using testing::smf0;
using testing::tempo;
using testing::text;

// The text with which both readByte and readData end a run on short input; the other readers get
// it through readByte.
const std::string kEnd = "Error: Unexpected end of MIDI file!\n";

// Gives an empty string when nothing is thrown, so a reader that wrongly succeeds does not match
// kEnd. Exceptions other than Fatal pass through.
std::string fatalMessageOf(const std::function<void()>& read) {
  try {
    read();
  } catch (const Fatal& fatal) {
    return fatal.message;
  }
  return "";
}

TEST(FieldReaders, ReadBigEndianFieldsAndQuantities) {
  struct Case {
    Bytes bytes;
    // A plain function pointer: the lambdas below capture nothing, so they convert to it, and they
    // widen bytes and words to one result type.
    std::uint32_t (*reader)(InStream&);
    std::uint32_t value;
  };
  const auto readLongValue = [](InStream& in) { return readLong(in); };
  const auto readWordValue = [](InStream& in) -> std::uint32_t { return readWord(in); };
  const auto readByteValue = [](InStream& in) -> std::uint32_t { return readByte(in); };
  const auto readVar = [](InStream& in) { return readVarLength(in); };
  // A quantity carries seven bits a byte: 0x83 0x60 is 3 * 128 + 96 = 480. In the eight-byte one
  // the leading 1 is shifted out of the 32 bits, and only the last byte's 1 remains.
  const Case cases[] = {
      {{0x00, 0x00, 0x00, 0x06}, readLongValue, 6},
      {{0x12, 0x34, 0x56, 0x78}, readLongValue, 0x12345678},
      {{0xFF, 0xFF, 0xFF, 0xFF}, readLongValue, 0xFFFFFFFF},
      {{0x01, 0xE0}, readWordValue, 480},
      {{0x80, 0x00}, readWordValue, 0x8000},
      {{0xFE}, readByteValue, 254},
      {{0x00}, readVar, 0},
      {{0x7F}, readVar, 127},
      {{0x81, 0x00}, readVar, 128},
      {{0x83, 0x60}, readVar, 480},
      {{0xFF, 0x7F}, readVar, 127 * 128 + 127},
      {{0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, readVar, 1},  // no length limit
  };
  for (const Case& c : cases) {
    Bytes bytes = c.bytes;
    bytes.push_back(0x42);  // the next field
    InStream in(bytes);
    EXPECT_EQ(c.reader(in), c.value);
    EXPECT_EQ(in.get(), 0x42) << "the reader took a byte too many or too few";
  }
}

TEST(FieldReaders, EndTheRunWhenTheInputEndsInsideAField) {
  // Each input stops one byte short of its field. In the quantity, 0x80 still has its top bit set,
  // so another byte is due.
  const struct {
    const char* field;
    Bytes bytes;
    void (*read)(InStream&);
  } cases[] = {
      {"a long in three bytes", {1, 2, 3}, [](InStream& in) { readLong(in); }},
      {"a word in one byte", {1}, [](InStream& in) { readWord(in); }},
      {"a byte in none", {}, [](InStream& in) { readByte(in); }},
      {"a quantity whose last byte is missing",
       {0x81, 0x80},
       [](InStream& in) { readVarLength(in); }},
      {"four bytes of data in three",
       {1, 2, 3},
       [](InStream& in) {
         std::vector<std::uint8_t> buffer(128);
         readData(in, buffer, 4);
       }},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fatalMessageOf([&] {
                InStream in(c.bytes);
                c.read(in);
              }),
              kEnd)
        << c.field;
  }
}

TEST(ReadData, GrowsTheBufferForLongDataAndKeepsRoomForATerminator) {
  // Arrives in five pieces, four of 65536 bytes and one of 37856, and the buffer grows for each of
  // them.
  Bytes bytes(300000, 0x41);
  InStream in(bytes);
  std::vector<std::uint8_t> buffer(128, 0);
  readData(in, buffer, 300000);
  // One byte more than the data, the place where doMetaEvent puts the zero behind a track name.
  EXPECT_GE(buffer.size(), 300001u);
  EXPECT_EQ(buffer[299999], 0x41);
  EXPECT_EQ(in.get(), -1);
}

// The log lines after the division line, and the song's data lines, of a
// track at division 96.
struct Conversion {
  int status;
  std::string events;  // log lines of the events
  std::string data;    // song data lines and closing line
};

// The checks are EXPECT_ because an ASSERT_ cannot be used in a function that returns a value. A
// text shorter than its head makes the substr at the end throw, which fails the test too.
Conversion convert(std::initializer_list<Bytes> events, std::uint16_t division = 96) {
  const Bytes file = smf0(division, events);
  const MemoryRun run = convertInMemory(file, "T.MID");
  const std::string logHead =
      "file: T.MID -> T.SNG\n\nQUARTERNOTE DIVISION: " + std::to_string(division) + "\n";
  const std::string songHead =
      ";;\n;; Output from NOTEPACK\n;; \n;;\n;; Input File - T.MID\n\n\nsong_T\n";
  EXPECT_EQ(run.log.substr(0, logHead.size()), logHead);
  EXPECT_EQ(run.song.substr(0, songHead.size()), songHead);
  // Holds for refused input as well: the message of a fatal error is looked for in the log, behind
  // the event lines.
  EXPECT_EQ(run.errors, "");
  return {run.status, run.log.substr(logHead.size()), run.song.substr(songHead.size())};
}

TEST(EventLoop, AddsTheDeltaTimesOfEventsThatWriteNothing) {
  const Conversion converted =
      convert({tempo(20, 500000), noteOn(10, 60), noteOff(96, 60), endOfTrack()});
  EXPECT_EQ(converted.status, 0);
  // The tempo event writes no record, so its 20 ticks stay pending and the note-on shows 20 + 10 =
  // 30. A note record clears them, so the note-off shows its own 96 alone: 166.67 units, written
  // as $80,$A6 because 166 does not fit in seven bits.
  EXPECT_EQ(converted.events,
            "delta    20- META: tempo = 500000\n"
            "delta    30- NOTE ON:  channel 0, note  60, velocity 100\n"
            "delta    96- NOTE OFF: channel 0, note  60, velocity 64\n"
            "delta     0- META: end track\n");
  // 30 ticks are 52.08 units.
  EXPECT_EQ(converted.data, "        DB   $34,$90,$3C,$80,$A6,$80,$3C\n");
}

TEST(EventLoop, ReadsChannelPressureAndSkipsOneByteOfOtherEvents) {
  // A controller: its status byte alone is taken, so its two data bytes are
  // read as a delta-time (7) and as a status byte (0x40, running status).
  const Conversion converted = convert(
      {event(0, {0xDF, 0x33}), event(5, {0xB2, 0x07, 0x40}), noteOn(0, 72, 1, 15), endOfTrack()});
  EXPECT_EQ(converted.status, 0);
  // Neither the pressure nor the unknown events write a record, so the delta-times add up: 0, then
  // 5, then 5 + 7 = 12, which the note-on takes over.
  EXPECT_EQ(converted.events,
            "delta     0- AFTER-TOUCH:  channel 15, pressure 51\n"
            "delta     5- UNKNOWN\n"
            "delta    12- UNKNOWN\n"
            "delta    12- NOTE ON:  channel 15, note  72, velocity 1\n"
            "delta     0- META: end track\n");
  // 12 ticks at 500000 us a quarter are 20.83 units, cut to 20 or $14. $9F is a note-on for
  // channel 15, and $48 is note 72.
  EXPECT_EQ(converted.data, "        DB   $14,$9F,$48\n");
}

TEST(EventLoop, PrintsEveryChannelNoteAndVelocityAsPrintfDoes) {
  // Every channel with every value of a data byte, below 10, below 100 and
  // above 127; a note-on and a note-off each, so one note sounds at most.
  Bytes events;
  std::string expected;
  for (unsigned i = 0; i < 256; ++i) {
    const auto channel = static_cast<std::uint8_t>(i % 16);
    // 37 is odd, so the products run through all 256 values once, in another order than the
    // velocities; a mix-up of the two bytes would show. For i = 7 the note is 259 % 256 = 3.
    const auto note = static_cast<std::uint8_t>(i * 37 % 256);
    const auto velocity = static_cast<std::uint8_t>(i);
    for (const bool on : {true, false}) {
      const Bytes e = on ? noteOn(0, note, velocity, channel) : noteOff(0, note, velocity, channel);
      events.insert(events.end(), e.begin(), e.end());
      char line[80];
      // The real printf formatting is the measure here for the pieces that the converter prepares
      // in tables and copies.
      std::snprintf(line, sizeof line, "delta     0- NOTE %s channel %u, note %3u, velocity %u\n",
                    on ? "ON: " : "OFF:", channel, note, velocity);
      expected += line;
    }
  }
  const Conversion converted = convert({events, endOfTrack()});
  EXPECT_EQ(converted.status, 0);
  EXPECT_EQ(converted.events, expected + "delta     0- META: end track\n");
}

TEST(EventLoop, CountsVelocityZeroAsANoteOnAndLetsTheCountGoNegative) {
  // Two note-offs first bring the count to -2, so nine note-ons fit; a
  // note-on with velocity 0 still counts as one.
  const Conversion converted = convert(
      {noteOff(0, 1), noteOff(0, 2), noteOn(0, 10, 0), noteOn(0, 11), noteOn(0, 12), noteOn(0, 13),
       noteOn(0, 14), noteOn(0, 15), noteOn(0, 16), noteOn(0, 17), noteOn(0, 18), endOfTrack()});
  EXPECT_EQ(converted.status, 0);
  // Eleven records of three bytes are 33 bytes, at 16 to a line: two full lines and one byte. The
  // count ends at -2 + 9 = 7, which still passes.
  EXPECT_EQ(converted.data,
            "        DB   $00,$80,$01,$00,$80,$02,$00,$90,$0A,$00,$90,$0B,$00,$90,$0C,$00\n"
            "        DB   $90,$0D,$00,$90,$0E,$00,$90,$0F,$00,$90,$10,$00,$90,$11,$00,$90\n"
            "        DB   $12\n");
}

TEST(EventLoop, RefusesTheEighthSoundingNote) {
  // Seven notes sound after 66, six after the note-off and seven again after 67. Note 68 makes
  // eight, and the end of the track is not reached.
  const Conversion converted = convert({noteOn(0, 60), noteOn(0, 61), noteOn(0, 62), noteOn(0, 63),
                                        noteOn(0, 64), noteOn(0, 65), noteOn(0, 66), noteOff(0, 60),
                                        noteOn(0, 67), noteOn(0, 68), endOfTrack()});
  EXPECT_EQ(converted.status, 3);
  // The refused note has its log line, since the limit is checked only after the line and the
  // record are written. Its record is thus among the 30 bytes counted below.
  const std::string expectedTail =
      "delta     0- NOTE ON:  channel 0, note  68, velocity 100\n"
      "Exceeds SNES polyphonic limits!";
  // Keeps the subtraction below from wrapping when the log is too short.
  ASSERT_GE(converted.events.size(), expectedTail.size());
  EXPECT_EQ(converted.events.substr(converted.events.size() - expectedTail.size()), expectedTail);
  // 30 bytes were written: the full first line survives, the rest is lost.
  EXPECT_EQ(converted.data,
            "        DB   $00,$90,$3C,$00,$90,$3D,$00,$90,$3E,$00,$90,$3F,$00,$90,$40,$00\n");
}

TEST(EventLoop, RefusesADelayTooLongForTheSongFormat) {
  // At division 1 and 3000 us a quarter, a tick is a unit.
  const Conversion ok = convert({tempo(0, 3000), noteOn(32767, 60), endOfTrack()}, 1);
  EXPECT_EQ(ok.status, 0);
  // 32767 is 0x7FFF; the top bit that marks a delay of two bytes makes it $FF,$FF. That leaves 15
  // bits for the value, so 32768 has no form.
  EXPECT_EQ(ok.data, "        DB   $FF,$FF,$90,$3C\n");
  const Conversion bad = convert({tempo(0, 3000), noteOn(32768, 60), endOfTrack()}, 1);
  EXPECT_EQ(bad.status, 3);
  // The delay is refused when the note's record is written, after its line has gone to the log.
  EXPECT_EQ(bad.events,
            "delta     0- META: tempo = 3000\n"
            "delta 32768- NOTE ON:  channel 0, note  60, velocity 100\n"
            "Error: Delay too long for the song format!\n");
  EXPECT_EQ(bad.data, "");
}

TEST(EventLoop, WritesNothingForATrackOfMetaEventsAndReadsNothingAfterItsEnd) {
  const Conversion converted =
      convert({meta(0, kMetaTrackName, text("Theme")), endOfTrack(), text("garbage")});
  // Status 0 shows that the loop stopped at the end-of-track event: read as events, the text
  // behind it would add lines to the log.
  EXPECT_EQ(converted.status, 0);
  EXPECT_EQ(converted.events,
            "delta     0- META: track name = Theme\ndelta     0- META: end track\n");
  EXPECT_EQ(converted.data, "\n");
}

TEST(MetaEvents, PrintTheirFields) {
  // The tempo bytes give 0x000102 = 258. The last event before the end starts with 0xF0 and is
  // read like a meta event: 0x05 as type, 0x02 as length, then two data bytes. Taking fewer or
  // more would garble the end-of-track line.
  const Conversion converted =
      convert({meta(0, kMetaSmpteOffset, {1, 2, 3, 4, 5}),
               meta(0, kMetaTimeSignature, {4, 2, 24, 8}), meta(0, kMetaTempo, {0x00, 0x01, 0x02}),
               meta(0, kMetaText, text("text")), meta(0, kMetaSequencerSpecific, {}),
               event(0, {0xF0, 0x05, 0x02, 0x43, 0x12}), endOfTrack()});
  EXPECT_EQ(converted.status, 0);
  EXPECT_EQ(converted.events,
            "delta     0- META: SMPTE offset = 1h 2m 3s 4f 5ff\n"
            "delta     0- META: time signature = 4nn 2dd 24cc 8bb\n"
            "delta     0- META: tempo = 258\n"
            "delta     0- META: unknown\n"
            "delta     0- META: unknown\n"
            "delta     0- META: unknown\n"
            "delta     0- META: end track\n");
}

TEST(MetaEvents, ShortEventsSeeWhatTheBufferStillHolds) {
  // First the buffer holds "MTrk" and its terminator from the header checks.
  const Conversion converted =
      convert({meta(0, kMetaTempo, {}), meta(0, kMetaSmpteOffset, {9}), noteOn(0, 60, 70),
               meta(0, kMetaTimeSignature, {3}), meta(0, kMetaTrackName, text("AB")),
               meta(0, kMetaTempo, {1})});
  // "MTr" is 0x4D5472; the note data bytes 60 and 70 then stand in front
  // of the terminator of "MTrk"; the track name leaves 'A' 'B' 0.
  EXPECT_EQ(converted.status, 3);
  // An event overwrites only as many bytes as it brings. The offset's 9 replaces 'M' and leaves
  // 84, 114, 107 and 0; the last tempo reads 1, 'B' and 0, so 65536 + 66 * 256 = 82432. There is
  // no end-of-track event, so the next delta-time meets the end of the input.
  EXPECT_EQ(converted.events,
            "delta     0- META: tempo = 5067890\n"
            "delta     0- META: SMPTE offset = 9h 84m 114s 107f 0ff\n"
            "delta     0- NOTE ON:  channel 0, note  60, velocity 70\n"
            "delta     0- META: time signature = 3nn 70dd 114cc 107bb\n"
            "delta     0- META: track name = AB\n"
            "delta     0- META: tempo = 82432\n" +
                kEnd);
}

TEST(MetaEvents, ReadLongDataWholeWithAVariableLengthLength) {
  // 201 bytes in all, a length that takes two bytes, 0x81 0x49. Read as one byte it would shift
  // everything behind it.
  std::string name(200, 'n');
  name += "!";
  // The name is printed up to its zero, but all six bytes are consumed; otherwise the 'x' would be
  // taken for the next delta-time.
  Bytes withZero = text("Lead");
  withZero.push_back(0);
  withZero.push_back('x');
  const Conversion converted =
      convert({meta(0, kMetaTrackName, text(name)), meta(0, kMetaTrackName, withZero),
               noteOn(0, 60), endOfTrack()});
  EXPECT_EQ(converted.status, 0);
  EXPECT_EQ(converted.events, "delta     0- META: track name = " + name + "\n" +
                                  "delta     0- META: track name = Lead\n"
                                  "delta     0- NOTE ON:  channel 0, note  60, velocity 100\n"
                                  "delta     0- META: end track\n");
}

TEST(MetaEvents, EndTheRunWhenTheirDataRunsPastTheEnd) {
  // The length bytes promise 33554431 bytes and two follow. The first piece already comes up
  // short, so the buffer never grows towards the promised size.
  const Bytes file = testing::join(
      {testing::header(0, 1, 96),
       testing::track(event(0, {kMetaStatus, kMetaText, 0x8F, 0xFF, 0xFF, 0x7F, 'a', 'b'}))});
  const MemoryRun run = convertInMemory(file, "T.MID");
  EXPECT_EQ(run.status, 3);
  // The message follows "META: " on the same line, because the kind of event is logged only once
  // its data has been read.
  EXPECT_EQ(run.log,
            "file: T.MID -> T.SNG\n\nQUARTERNOTE DIVISION: 96\ndelta     0- META: " + kEnd);
}

}  // namespace
}  // namespace notepack
