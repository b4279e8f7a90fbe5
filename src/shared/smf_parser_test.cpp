#include "smf_parser.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "midi_build.hpp"
#include "smf.hpp"

namespace notepack {
namespace {

using namespace notepack::testing;  // the builders

Bytes oneTrack(const Bytes& events, std::uint16_t format = 0) {
  return join({header(format, 1, 96), track(events)});
}

// An event and its data as text, every field that a reader fills.
std::string eventText(const Event& e, std::span<const std::uint8_t> data) {
  std::string out;
  const auto add = [&](std::uint64_t field, char after) {
    out += std::to_string(field);
    out += after;
  };
  add(e.track, '@');
  add(e.tick, '/');
  add(e.offset, ' ');
  add(static_cast<std::uint64_t>(e.kind), ' ');
  add(e.status, ' ');
  add(e.metaType, ' ');
  add(e.data[0], ' ');
  add(e.data[1], ':');
  for (const std::uint8_t b : data) {
    out += ' ';
    out += std::to_string(b);
  }
  return out;
}

// Every event of the file as the parser keeps them, as a scan and a second
// read of each track give them one at a time, and as they are decoded from
// the held file; the scan's and the hold's warnings must be the parser's,
// their tracks placed and counted but empty.
struct TwoReads {
  std::vector<std::string> parsed;
  std::vector<std::string> reread;
  std::vector<std::string> held;
  std::vector<std::string> parseWarnings;
  std::vector<std::string> scanWarnings;
  std::vector<std::string> holdWarnings;
  std::size_t eventsKept = 0;  // by the scan and the hold
};
TwoReads readTwice(const Bytes& bytes) {
  TwoReads r;
  const MidiFile file = parseMidiFile(bytes, r.parseWarnings);
  for (const Track& t : file.tracks) {
    for (const Event& e : t.events) r.parsed.push_back(eventText(e, file.bytesOf(e)));
  }
  InStream scanned(bytes);
  const MidiFile scan = scanMidiFile(scanned, r.scanWarnings);
  for (std::size_t t = 0; t < scan.tracks.size(); ++t) {
    r.eventsKept += scan.tracks[t].events.size();
    InStream again(bytes);
    again.skip(static_cast<std::size_t>(scan.tracks[t].eventsStart));
    TrackEventReader reader(again, scan.tracks[t], t);
    std::size_t count = 0;
    for (Event e; reader.next(e); ++count) r.reread.push_back(eventText(e, reader.bytesOf(e)));
    EXPECT_EQ(count, scan.tracks[t].eventCount) << t;
  }
  InStream holding(bytes);
  const MidiFile held = holdMidiFile(holding, r.holdWarnings);
  for (std::size_t t = 0; t < held.tracks.size(); ++t) {
    r.eventsKept += held.tracks[t].events.size();
    HeldEvents events(held, t);
    EXPECT_EQ(events.left(), held.tracks[t].eventCount) << t;
    for (Event e; events.next(e);) r.held.push_back(eventText(e, held.bytesOf(e)));
    EXPECT_EQ(events.left(), 0u) << t;
  }
  return r;
}

void expectSameReads(const Bytes& bytes, const std::string& name) {
  const TwoReads r = readTwice(bytes);
  EXPECT_EQ(r.reread, r.parsed) << name;
  EXPECT_EQ(r.held, r.parsed) << name;
  EXPECT_EQ(r.scanWarnings, r.parseWarnings) << name;
  EXPECT_EQ(r.holdWarnings, r.parseWarnings) << name;
  EXPECT_EQ(r.eventsKept, 0u) << name;
}

TEST(ParseMidiFile, ReadsEveryKindOfEvent) {
  // Running status after a note-on, kept across a meta and a sysex event;
  // every channel message with its own number of data bytes.
  const Bytes events =
      join({event(0, {0x90, 60, 100}), event(0, {62, 90}),                // running status
            meta(0, kMetaText, text("hi")), event(0, {64, 80}),           // across a meta event
            event(0, {0xF0, 0x03, 0x43, 0x12, 0xF7}), event(0, {65, 0}),  // across sysex
            event(0, {0xF7, 0x01, 0x7F}),                                 // an escape sysex
            event(1, {0xA1, 60, 10}), event(1, {0xB1, 7, 100}), event(1, {0xC1, 5}),
            event(1, {0xD1, 33}), event(1, {0xE1, 0, 64}), event(1, {0x81, 60, 0}),
            meta(200, kMetaTrackName, Bytes(200, 'x')),  // a two-byte length
            endOfTrack(5)});
  std::vector<std::string> warnings;
  const MidiFile file = parseMidiFile(oneTrack(events), warnings);
  EXPECT_TRUE(warnings.empty());
  ASSERT_EQ(file.tracks.size(), 1u);
  const std::vector<Event>& e = file.tracks[0].events;
  ASSERT_EQ(e.size(), 14u);
  const auto bytes = [&](const Event& event) {
    const std::span<const std::uint8_t> data = file.bytesOf(event);
    return Bytes(data.begin(), data.end());
  };
  EXPECT_EQ(e[1].status, 0x90);
  EXPECT_EQ((Bytes{e[1].data[0], e[1].data[1]}), (Bytes{62, 90}));
  EXPECT_EQ(e[2].kind, EventKind::kMeta);
  EXPECT_EQ(bytes(e[2]), text("hi"));
  EXPECT_EQ((Bytes{e[3].data[0], e[3].data[1]}), (Bytes{64, 80}));
  EXPECT_EQ(e[4].kind, EventKind::kSysex);
  EXPECT_EQ(bytes(e[4]), (Bytes{0x43, 0x12, 0xF7}));
  EXPECT_TRUE(e[5].isNoteOff());  // a note-on of velocity 0
  EXPECT_EQ(e[6].status, 0xF7);
  EXPECT_EQ(bytes(e[6]), (Bytes{0x7F}));
  // Every channel message with its data bytes, none taken from the next.
  const Bytes data[] = {{60, 10}, {7, 100}, {5, 0}, {33, 0}, {0, 64}, {60, 0}};
  const int lengths[] = {2, 2, 1, 1, 2, 2};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(e[7 + i].dataLength(), lengths[i]) << i;
    EXPECT_EQ((Bytes{e[7 + i].data[0], e[7 + i].data[1]}), data[i]) << i;
    EXPECT_TRUE(bytes(e[7 + i]).empty()) << i;
  }
  EXPECT_EQ(e[12].tick, 6u);
  EXPECT_EQ(bytes(e[13]), Bytes(200, 'x'));
  EXPECT_EQ(e[13].tick, 206u);
  EXPECT_EQ(e[13].offset, 73u);
  EXPECT_EQ(file.tracks[0].endTick, 211u);
  expectSameReads(oneTrack(events), "every kind of event");
}

TEST(ParseMidiFile, ToleratesWhatPlayersGetPast) {
  const Bytes good = join({noteOn(0, 60), noteOff(10, 60)});
  Bytes shortLength =
      join({header(1, 2, 96), track(join({good, endOfTrack()})), track(endOfTrack())});
  shortLength[21] -= 2;  // the first track says it is two bytes shorter
  Bytes longLength =
      join({header(1, 2, 96), track(join({good, endOfTrack()})), track(endOfTrack())});
  longLength[21] += 4;
  const struct {
    const char* name;
    Bytes file;
    std::size_t tracks;
    std::vector<std::string> warnings;
  } cases[] = {
      {"no end-of-track",
       oneTrack(good),
       1,
       {"track 1, offset 30, tick 10: the track has no end-of-track event"}},
      {"bytes after the end-of-track",
       oneTrack(join({good, endOfTrack(), {1, 2, 3}})),
       1,
       {"track 1, offset 34, tick 10: 3 bytes after the end-of-track event were skipped"}},
      {"a track length too short",
       shortLength,
       2,
       {"track 1, offset 34, tick 10: the track runs past its length"}},
      {"a track length too long",
       longLength,
       2,
       {"track 1, offset 34, tick 10: the track length is wrong; the next track starts here"}},
      {"bytes after the last track",
       join({oneTrack(join({good, endOfTrack()})), {0, 0}}),
       1,
       {"offset 34: 2 bytes after the last track were skipped"}},
      {"fewer tracks than promised",
       join({header(1, 3, 96), track(join({good, endOfTrack()}))}),
       1,
       {"offset 34: the header promises 3 tracks, the file holds 1"}},
      {"bytes that no chunk starts with where a track was promised",
       join({header(1, 2, 96), track(join({good, endOfTrack()})), Bytes(20, 0)}),
       1,
       {"offset 34: the header promises 2 tracks, the file holds 1",
        "offset 34: 20 bytes after the last track were skipped"}},
      {"an endless tail, counted no further than a bound",
       join({oneTrack(join({good, endOfTrack()})), Bytes((1 << 20) + 2, 0)}),
       1,
       {"offset 34: more than 1048576 bytes after the last track; the rest was not read"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> warnings;
    const MidiFile file = parseMidiFile(c.file, warnings);
    EXPECT_EQ(file.tracks.size(), c.tracks) << c.name;
    EXPECT_EQ(warnings, c.warnings) << c.name;
    EXPECT_EQ(file.tracks[0].events.size(), 2u) << c.name;
    expectSameReads(c.file, c.name);
  }
}

TEST(ParseMidiFile, RefusesWhatCannotBeRead) {
  const struct {
    Bytes file;
    const char* message;
  } cases[] = {
      {text("RIFF...."), "not a MIDI file: it does not start with MThd"},
      {Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0}, "the file ends inside the header chunk"},
      {Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 2, 0, 0},
       "the header chunk is too short: 2 bytes, where its fields take 6"},
      // The rest of a whole file would be skipped as part of such a header.
      {join({Bytes{'M', 'T', 'h', 'd', 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1, 0, 96},
             track(endOfTrack())}),
       "the header chunk's length of 4294967295 bytes runs past the end of the file"},
      {join({header(0, 1, 0xE728), track(endOfTrack())}),
       "the division counts SMPTE frames; only ticks per quarter note are supported"},
      {join({header(3, 1, 96), track(endOfTrack())}), "format 3 is not a MIDI file format"},
      {oneTrack(event(0, {60, 100})),
       "track 1, offset 22, tick 0: a data byte where a status byte was expected"},
      {oneTrack(event(0, {0xF1, 0x00})),
       "track 1, offset 22, tick 0: status byte 0xF1 is not allowed in a MIDI file"},
      {oneTrack(Bytes{0x81, 0x80, 0x80, 0x80, 0x00, 0x90, 60, 100}),
       "track 1, offset 22, tick 0: a delta-time longer than four bytes"},
      {oneTrack(event(0, {0x90, 60})),
       "track 1, offset 25, tick 0: the file ends inside a channel message"},
      {oneTrack(event(0, {0x90, 60, 0x90})),
       "track 1, offset 25, tick 0: a status byte inside a channel message"},
      {oneTrack(event(0, {kMetaStatus, kMetaText, 0x05, 'a'})),
       "track 1, offset 26, tick 0: the file ends inside a meta event"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> warnings;
    try {
      parseMidiFile(c.file, warnings);
      ADD_FAILURE() << "read: " << c.message;
    } catch (const MidiError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    InStream in(c.file);
    try {
      scanMidiFile(in, warnings);
      ADD_FAILURE() << "scanned: " << c.message;
    } catch (const MidiError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    InStream again(c.file);
    try {
      holdMidiFile(again, warnings);
      ADD_FAILURE() << "held: " << c.message;
    } catch (const MidiError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// The reader stops at the first byte that cannot belong to the file: what
// follows, however long, is never read.
TEST(ParseMidiFile, RefusesAtTheFirstFaultWithoutReadingOn) {
  const Bytes tail(3 << 16, 0);  // three blocks of anything
  const struct {
    Bytes file;
    std::uint64_t readTo;  // at most this much is taken from the input
    const char* message;
  } cases[] = {
      {tail, 8, "not a MIDI file: it does not start with MThd"},
      {join({header(0, 1, 96), text("MTrk"), Bytes{0x7F, 0xFF, 0xFF, 0xFF}, tail}), 24,
       "track 1, offset 22, tick 0: a data byte where a status byte was expected"},
      {join({header(0, 1, 96), text("MTrk"), Bytes{0x7F, 0xFF, 0xFF, 0xFF}, noteOn(0, 60),
             Bytes{0x81, 0x81, 0x81, 0x81, 0x81}, tail}),
       31, "track 1, offset 26, tick 0: a delta-time longer than four bytes"},
  };
  for (const auto& c : cases) {
    for (const auto read : {parseMidiFile, holdMidiFile}) {
      InStream in(c.file);
      std::vector<std::string> warnings;
      try {
        read(in, warnings);
        ADD_FAILURE() << "read: " << c.message;
      } catch (const MidiError& e) {
        EXPECT_STREQ(e.what(), c.message);
      }
      EXPECT_LE(in.consumed(), c.readTo) << c.message;
    }
  }
  // A device that never ends is refused as soon as its first bytes are seen.
  InStream zero;
  ASSERT_EQ(zero.open("/dev/zero"), 0);
  std::vector<std::string> warnings;
  EXPECT_THROW(parseMidiFile(zero, warnings), MidiError);
  InStream zeroAgain;
  ASSERT_EQ(zeroAgain.open("/dev/zero"), 0);
  EXPECT_THROW(holdMidiFile(zeroAgain, warnings), MidiError);
}

// A file read block by block gives what the same bytes in memory give, with
// events, meta data and the look-ahead for the next track across the seams.
TEST(ParseMidiFile, ReadsAFileAcrossItsBlocksAsFromMemory) {
  Bytes first;
  for (int i = 0; i < 30000; ++i) {
    const Bytes pair = join({noteOn(1, static_cast<std::uint8_t>(i % 100)),
                             meta(0, kMetaText, Bytes(static_cast<std::size_t>(i % 7), 'a'))});
    first.insert(first.end(), pair.begin(), pair.end());
  }
  Bytes bytes = join({header(1, 2, 96), track(join({first, endOfTrack()})),
                      track(join({noteOn(0, 60), noteOff(5, 60), endOfTrack()}))});
  // The first track's length claims 8 bytes more than it holds, so that the
  // reader looks ahead from its end-of-track into the next block.
  std::uint32_t length = 0;
  for (std::size_t i = 18; i < 22; ++i) length = length << 8 | bytes[i];
  length += 8;
  for (std::size_t i = 18; i < 22; ++i) {
    bytes[i] = static_cast<std::uint8_t>(length >> (8 * (21 - i)));
  }
  const std::filesystem::path path =
      std::filesystem::path(::testing::TempDir()) / "parse_blocks.mid";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  InStream in;
  ASSERT_EQ(in.open(path.string()), 0);
  std::vector<std::string> fromFile;
  std::vector<std::string> fromMemory;
  const MidiFile a = parseMidiFile(in, fromFile);
  const MidiFile b = parseMidiFile(bytes, fromMemory);
  std::filesystem::remove(path);
  EXPECT_EQ(fromFile, fromMemory);
  ASSERT_EQ(fromFile.size(), 1u);
  EXPECT_NE(fromFile[0].find("the track length is wrong; the next track starts here"),
            std::string::npos);
  ASSERT_EQ(a.tracks.size(), 2u);
  ASSERT_EQ(a.tracks[0].events.size(), 60000u);
  EXPECT_EQ(a.payloads, b.payloads);
  for (std::size_t t = 0; t < 2; ++t) {
    ASSERT_EQ(a.tracks[t].events.size(), b.tracks[t].events.size());
    for (std::size_t i = 0; i < a.tracks[t].events.size(); ++i) {
      const Event& x = a.tracks[t].events[i];
      const Event& y = b.tracks[t].events[i];
      ASSERT_TRUE(x.tick == y.tick && x.offset == y.offset && x.status == y.status &&
                  x.data[0] == y.data[0] && x.data[1] == y.data[1] &&
                  x.payloadStart == y.payloadStart && x.payloadLength == y.payloadLength)
          << t << " " << i;
    }
  }
  EXPECT_EQ(a.tracks[1].events[1].tick, 5u);
}

// A tempo is taken only from a tempo event with the three bytes of one:
// shorter data, another meta type with the same bytes, or a sysex, sets none.
TEST(UsableTempo, IsTheThreeBytesOfATempoEvent) {
  const Bytes events = join({meta(0, kMetaTempo, {0x07, 0xA1, 0x20}),
                             meta(0, kMetaTempo, {0x0F, 0x42, 0x40, 0x99}),  // a byte to spare
                             meta(0, kMetaTempo, {0x07, 0xA1}), meta(0, kMetaTempo, {}),
                             meta(0, kMetaText, {0x07, 0xA1, 0x20}),
                             event(0, {kSysexStatus, 0x03, 0x07, 0xA1, 0x20}), endOfTrack()});
  std::vector<std::string> warnings;
  const MidiFile file = parseMidiFile(oneTrack(events), warnings);
  std::vector<std::optional<std::uint32_t>> tempos;
  for (const Event& e : file.tracks.at(0).events) tempos.push_back(usableTempo(file, e));
  const std::vector<std::optional<std::uint32_t>> expected = {
      500000, 1000000, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(tempos, expected);
}

// The data bytes written for a tempo, read back as the tempo.
TEST(TempoData, IsTheTempoInThreeBytesReadBackByTempoOf) {
  const struct {
    std::uint32_t microseconds;
    std::array<std::uint8_t, 3> data;
  } cases[] = {{0, {0, 0, 0}},
               {3000, {0x00, 0x0B, 0xB8}},
               {500000, {0x07, 0xA1, 0x20}},
               {0xFFFFFF, {0xFF, 0xFF, 0xFF}}};
  for (const auto& c : cases) {
    EXPECT_EQ(tempoData(c.microseconds), c.data) << c.microseconds;
    EXPECT_EQ(tempoOf(c.data.data()), c.microseconds);
  }
}

}  // namespace
}  // namespace notepack
