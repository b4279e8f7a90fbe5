/*
 * Builds small MIDI files in memory, reads them back as removed notes and compares channel, key,
 * start and end with the expected lists. Most cases set a tempo that makes one tick one unit, so
 * the delta times of a case add up directly to its expected positions.
 */
#include "removed_notes.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "midi_build.hpp"
#include "smf_parser.hpp"

namespace notepack::sngdump {
namespace {

using testing::Bytes;
using testing::endOfTrack;
using testing::noteOff;
using testing::noteOn;
using testing::smf0;

struct Piece {
  unsigned channel;
  unsigned note;
  std::int64_t start;
  std::int64_t end;
  bool operator==(const Piece&) const = default;
};

std::vector<Piece> piecesOf(const Bytes& file) {
  std::vector<Piece> pieces;
  for (const Note& n : readRemovedNotes(file))
    pieces.push_back({n.channel, n.note, n.start, n.end});
  return pieces;
}

// As midiprep writes it: division 1 and a tempo of 3000 us a quarter note,
// so that a tick is a driver unit.
Bytes inUnits(std::initializer_list<Bytes> events) {
  return testing::join(
      {testing::header(0, 1, 1),
       testing::track(testing::join({testing::tempo(0, 3000), testing::join(events)}))});
}

TEST(RemovedNotes, PairsTheNotesOfACutFileInDriverUnits) {
  // Event times are deltas: in the first case 10, 0, 5 and 15 add up to 10, 10, 15 and 30, so key
  // 36 ends at 15 and key 60 at 30. In the case in beats the note runs from 500 to 1000 ms, which
  // at 3 ms a unit is 166.67 to 333.33, cut down to 166 and 333.
  const struct {
    const char* name;
    Bytes file;
    std::vector<Piece> pieces;
  } cases[] = {
      {"a dropped note and a tail",
       inUnits({noteOn(10, 60), noteOn(0, 36, 100, 9), noteOff(5, 36, 64, 9), noteOff(15, 60),
                endOfTrack()}),
       {{0, 60, 10, 30}, {9, 36, 10, 15}}},
      {"one key struck twice before a release ends the earliest first",
       inUnits({noteOn(0, 64, 100, 2), noteOn(4, 64, 100, 2), noteOff(4, 64, 64, 2),
                noteOff(4, 64, 64, 2), endOfTrack()}),
       {{2, 64, 0, 8}, {2, 64, 4, 12}}},
      {"a note-off of nothing passed over, a note never ended stops at the last event",
       inUnits({noteOff(0, 50), noteOn(3, 52), noteOn(7, 55), noteOff(2, 55), endOfTrack()}),
       {{0, 52, 3, 12}, {0, 55, 10, 12}}},
      {"a file in beats, timed in units: 96 ticks at 120 a minute are 500 ms",
       smf0(96, {noteOn(96, 60), noteOff(96, 60), endOfTrack()}),
       {{0, 60, 166, 333}}},
      {"nothing cut", inUnits({endOfTrack()}), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(piecesOf(c.file), c.pieces) << c.name;
}

TEST(RemovedNotes, RefusesAFileThatIsNotMidi) {
  // Plain text lacks the MThd tag that opens a MIDI file.
  const Bytes text = {'n', 'o', 't', ' ', 'M', 'I', 'D', 'I'};
  EXPECT_THROW(readRemovedNotes(text), notepack::MidiError);
}

}  // namespace
}  // namespace notepack::sngdump
