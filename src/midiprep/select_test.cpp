/*
 * Runs one small song through each accepted selection twice, by select() on the parsed file and by
 * selectHeld() on the held one, and expects the same events and counts from both. describe() turns
 * a file into one line of text, so that a failure shows which event stayed or went; keptOf() first
 * brings a held file into the parsed form that describe() reads. The second test checks the
 * messages of refused selections, and that a refusal leaves the file unchanged.
 */
#include "select.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hex.hpp"
#include "midi_build.hpp"
#include "smf.hpp"

namespace notepack::midiprep {
namespace {

using namespace notepack::testing;  // the builders

// A format 1 song as sequencers write it: the song's own track, a lead, a
// drum track with a reset message, and a track that plays two channels.
const Bytes kSong = join(
    {header(1, 4, 96),
     track(join({meta(0, kMetaTrackName, text("Song")), tempo(0, 500000),
                 meta(0, kMetaTimeSignature, {3, 2, 24, 8}), meta(0, kMetaKeySignature, {0, 0}),
                 meta(0, kMetaMarker, text("A")), meta(0, kMetaText, text("t")), endOfTrack()})),
     track(join({meta(0, kMetaTrackName, text("Lead")), meta(0, kMetaInstrumentName, text("Flute")),
                 event(0, {0xC0, 73}), noteOn(0, 72), event(0, {0xB0, 7, 90}), noteOff(96, 72),
                 endOfTrack()})),
     track(join({meta(0, kMetaTrackName, text("Drums")), event(0, {0xF0, 0x03, 0x7E, 0x09, 0xF7}),
                 noteOn(0, 36, 100, 9), noteOff(48, 36, 64, 9), endOfTrack()})),
     track(join({meta(0, kMetaTrackName, text("Keys")), meta(0, kMetaLyric, text("la")),
                 noteOn(0, 60, 80, 1), noteOn(0, 48, 80, 2), event(0, {0x92, 48, 0}),
                 noteOff(96, 60, 64, 1), tempo(0, 600000), endOfTrack()}))});

// Each track's events in a few letters: on/off/pc/cc with channel and data,
// meta types and sysex, so that a whole file compares as one text.
std::string hex(unsigned byte) {
  const auto [high, low] = hexDigits(static_cast<std::uint8_t>(byte));
  return {high, low};
}

std::string describe(const MidiFile& file) {
  std::string text;
  for (const Track& track : file.tracks) {
    // The bar is written for an emptied track too, so "m06|| sx" shows that the second track is
    // still there without events.
    text += "|";
    for (const Event& e : track.events) {
      if (e.kind == EventKind::kMeta) {
        text += " m";
        text += hex(e.metaType);
      } else if (e.kind == EventKind::kSysex) {
        text += " sx";
      } else {
        text += ' ';
        // The status byte holds the channel in its low half: 92:48 is key 48 on channel 2. The
        // velocity is left out, so that note's start and its ending by velocity 0 read the same.
        text += hex(e.status);
        text += ':';
        text += std::to_string(e.data[0]);
      }
    }
  }
  return text;
}

// A held file's events that `keep` keeps, as a parsed file holds them.
MidiFile keptOf(const MidiFile& held, const EventFilter& keep) {
  // The copy brings the header fields and the number of tracks; the events are read from `held`
  // and appended, which relies on its tracks' own lists being empty.
  MidiFile file = held;
  file.held = false;
  for (std::size_t t = 0; t < file.tracks.size(); ++t) {
    HeldEvents events(held, t);
    for (Event e; events.next(e);) {
      // An empty filter stands for keeping everything, so it is tested before it is called.
      if (!keep || keep(e)) file.tracks[t].events.push_back(e);
    }
  }
  return file;
}

// Parsed anew for each use, since select() changes the file in place.
MidiFile song() {
  std::vector<std::string> warnings;
  MidiFile file = parseMidiFile(kSong, warnings);
  EXPECT_TRUE(warnings.empty());
  return file;
}

TEST(Select, KeepsWhatTheWholeSongDependsOnWhateverIsLeftOut) {
  const std::string all = describe(song());
  // An ASSERT, because the cases below are edits of this text and would mean nothing if it were
  // wrong.
  ASSERT_EQ(all,
            "| m03 m51 m58 m59 m06 m01"
            "| m03 m04 C0:73 90:72 B0:7 80:72"
            "| m03 sx 99:36 89:36"
            "| m03 m05 91:60 92:48 92:48 81:60 m51");
  // The lists stand in the order tracks, dropTracks, channels, dropChannels. In the last case
  // tracks 1 to 3 go, and channel 2 of track 4: keys 72, 36 and 48 make 3 notes, while the song's
  // text, the lead's two names, program change and controller, and the drum track's name make 6
  // other events. Channel 9 is not listed there, though its events go, because only its track was
  // left out. Key 48 ends by velocity 0, which counts as a note-off and so adds nothing.
  const struct {
    std::string name;
    SelectionLists lists;
    std::string kept;
    SelectionCounts counts;
    std::string leftOut;
  } cases[] = {
      {"nothing asked", {}, all, {}, ""},
      {"keep a track",
       {"2", {}, {}, {}},
       "| m03 m51 m58 m59 m06| m03 m04 C0:73 90:72 B0:7 80:72| sx| m51",
       {{1, 3, 4}, {}, 3, 4},
       "tracks 1,3,4, 3 notes and 4 other events"},
      {"drop tracks by range",
       {{}, "3-4", {}, {}},
       "| m03 m51 m58 m59 m06 m01| m03 m04 C0:73 90:72 B0:7 80:72| sx| m51",
       {{3, 4}, {}, 3, 3},
       "tracks 3,4, 3 notes and 3 other events"},
      {"drop the song's own track",
       {{}, "1", {}, {}},
       "| m03 m51 m58 m59 m06| m03 m04 C0:73 90:72 B0:7 80:72| m03 sx 99:36 89:36"
       "| m03 m05 91:60 92:48 92:48 81:60 m51",
       {{1}, {}, 0, 1},
       "track 1, 0 notes and 1 other event"},
      {"drop the drum channel",
       {{}, {}, {}, "9"},
       "| m03 m51 m58 m59 m06 m01| m03 m04 C0:73 90:72 B0:7 80:72| m03 sx"
       "| m03 m05 91:60 92:48 92:48 81:60 m51",
       {{}, {9}, 1, 0},
       "channel 9, 1 note and 0 other events"},
      {"keep channels, one of them unused",
       {{}, {}, "0-1,5", {}},
       "| m03 m51 m58 m59 m06 m01| m03 m04 C0:73 90:72 B0:7 80:72| m03 sx"
       "| m03 m05 91:60 81:60 m51",
       {{}, {2, 9}, 2, 0},
       "channels 2,9, 2 notes and 0 other events"},
      {"a track and a channel together",
       {"4", {}, {}, "2"},
       "| m03 m51 m58 m59 m06|| sx| m03 m05 91:60 81:60 m51",
       {{1, 2, 3}, {2}, 3, 6},
       "tracks 1-3, channel 2, 3 notes and 6 other events"},
  };
  for (const auto& c : cases) {
    MidiFile file = song();
    const SelectionCounts counts = select(file, parseSelection(c.lists));
    EXPECT_EQ(describe(file), c.kept) << c.name;
    EXPECT_EQ(counts.tracks, c.counts.tracks) << c.name;
    EXPECT_EQ(counts.channels, c.counts.channels) << c.name;
    EXPECT_EQ(counts.notes, c.counts.notes) << c.name;
    EXPECT_EQ(counts.otherEvents, c.counts.otherEvents) << c.name;
    EXPECT_EQ(leftOutText(counts), c.leftOut);

    // The held file, its events left in place: the filter keeps what
    // select() kept, and the counts are the same.
    std::vector<std::string> warnings;
    InStream in(kSong);
    const MidiFile held = holdMidiFile(in, warnings);
    const HeldSelection selected = selectHeld(held, parseSelection(c.lists));
    // keptOf() walks the events afresh after selectHeld() has been through them once to count, so
    // the counting pass must leave them readable from the start.
    EXPECT_EQ(describe(keptOf(held, selected.keep)), c.kept) << c.name;
    EXPECT_EQ(leftOutText(selected.counts), c.leftOut) << c.name;
    EXPECT_EQ(selected.counts.tracks, c.counts.tracks) << c.name;
  }
}

TEST(Select, RefusesABadSelectionNamingTheOptionAndTheItem) {
  const struct {
    SelectionLists lists;
    std::string message;
  } cases[] = {
      {{"1,x", {}, {}, {}}, "--tracks '1,x': x is not a number or a range"},
      {{"0", {}, {}, {}}, "--tracks '0': 0 is out of range (1 to 65535)"},
      {{{}, "", {}, {}}, "--drop-tracks '': the list is empty"},
      {{{}, {}, "0-16", {}}, "--channels '0-16': 0-16 is out of range (0 to 15)"},
      {{{}, {}, {}, "9,,10"}, "--drop-channels '9,,10': an empty item in 9,,10"},
      {{"1", "2", {}, {}},
       "--tracks '1' and --drop-tracks '2': give the ones to keep or the ones to drop, not both"},
      {{{}, {}, "0", "9"},
       "--channels '0' and --drop-channels '9': give the ones to keep or the ones to drop, not "
       "both"},
  };
  for (const auto& c : cases) {
    try {
      parseSelection(c.lists);
      // Reached only if nothing was thrown; it records the failure and lets the remaining cases
      // run.
      ADD_FAILURE() << c.message;
    } catch (const SelectionError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
  // A track beyond the file is known only once the file is read.
  for (const char* list : {"5", "2-5"}) {
    // In "2-5" the tracks 2 to 4 exist, yet the one number beyond the file refuses the whole list.
    MidiFile file = song();
    const std::string before = describe(file);
    try {
      select(file, parseSelection({list, {}, {}, {}}));
      ADD_FAILURE() << list;
    } catch (const SelectionError& e) {
      // Made a string so that the characters are compared; two plain C strings would be compared
      // by address.
      EXPECT_EQ(std::string(e.what()), "--tracks: there is no track 5; the file has 4 tracks");
    }
    EXPECT_EQ(describe(file), before) << "changed before the refusal";
    std::vector<std::string> warnings;
    InStream in(kSong);
    const MidiFile held = holdMidiFile(in, warnings);
    EXPECT_THROW(selectHeld(held, parseSelection({list, {}, {}, {}})), SelectionError) << list;
  }
}

}  // namespace
}  // namespace notepack::midiprep
