#include "smf_parser.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "midi_build.hpp"

namespace notepack {
namespace {

using namespace notepack::testing;  // the builders

Bytes oneTrack(const Bytes& events, std::uint16_t format = 0) {
  return join({header(format, 1, 96), track(events)});
}

TEST(ParseMidiFile, ReadsEveryKindOfEvent) {
  // Running status after a note-on, kept across a meta and a sysex event;
  // every channel message with its own number of data bytes.
  const Bytes events =
      join({event(0, {0x90, 60, 100}), event(0, {62, 90}),                // running status
            meta(0, 0x01, text("hi")), event(0, {64, 80}),                // across a meta event
            event(0, {0xF0, 0x03, 0x43, 0x12, 0xF7}), event(0, {65, 0}),  // across sysex
            event(0, {0xF7, 0x01, 0x7F}),                                 // an escape sysex
            event(1, {0xA1, 60, 10}), event(1, {0xB1, 7, 100}), event(1, {0xC1, 5}),
            event(1, {0xD1, 33}), event(1, {0xE1, 0, 64}), event(1, {0x81, 60, 0}),
            meta(200, 0x03, Bytes(200, 'x')),  // a two-byte length
            endOfTrack(5)});
  std::vector<std::string> warnings;
  const MidiFile file = parseMidiFile(oneTrack(events), warnings);
  EXPECT_TRUE(warnings.empty());
  ASSERT_EQ(file.tracks.size(), 1u);
  const std::vector<Event>& e = file.tracks[0].events;
  ASSERT_EQ(e.size(), 14u);
  EXPECT_EQ(e[1].status, 0x90);
  EXPECT_EQ(e[1].data, (Bytes{62, 90}));
  EXPECT_EQ(e[3].data, (Bytes{64, 80}));
  EXPECT_EQ(e[4].kind, EventKind::kSysex);
  EXPECT_EQ(e[4].data, (Bytes{0x43, 0x12, 0xF7}));
  EXPECT_TRUE(e[5].isNoteOff());  // a note-on of velocity 0
  EXPECT_EQ(e[6].status, 0xF7);
  const std::size_t lengths[] = {2, 2, 1, 1, 2, 2};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(e[7 + i].data.size(), lengths[i]) << i;
  EXPECT_EQ(e[12].tick, 6u);
  EXPECT_EQ(e[13].data.size(), 200u);
  EXPECT_EQ(e[13].tick, 206u);
  EXPECT_EQ(file.tracks[0].endTick, 211u);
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
  };
  for (const auto& c : cases) {
    std::vector<std::string> warnings;
    const MidiFile file = parseMidiFile(c.file, warnings);
    EXPECT_EQ(file.tracks.size(), c.tracks) << c.name;
    EXPECT_EQ(warnings, c.warnings) << c.name;
    EXPECT_EQ(file.tracks[0].events.size(), 2u) << c.name;
  }
}

TEST(ParseMidiFile, RefusesWhatCannotBeRead) {
  const struct {
    Bytes file;
    const char* message;
  } cases[] = {
      {text("RIFF...."), "not a MIDI file: it does not start with MThd"},
      {Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0}, "the header chunk is too short"},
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
      {oneTrack(event(0, {0xFF, 0x01, 0x05, 'a'})),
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
  }
}

}  // namespace
}  // namespace notepack
