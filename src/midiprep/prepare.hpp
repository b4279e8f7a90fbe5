// Turns a parsed MIDI file into the one track that the converter reads
// right: the tracks merged in time order, notes as complete note-on and
// note-off events, the few meta events it knows, and either exact timing in
// driver units (retime) or the file's own ticks and tempos. Everything it
// finds is kept as numbers; prepare_report turns them into text.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "places.hpp"
#include "smf_parser.hpp"
#include "smf_timeline.hpp"

namespace notepack::midiprep {

// Where the written song ends: at the file's end of track (the length every
// player gives it), at the first bar line after the last note (or the end of
// track if that comes first), or at the last note itself.
enum class SongEnd : std::uint8_t { kTrack, kBar, kNote };

struct PrepareOptions {
  bool retime = true;      // else keep ticks, division and tempo events
  bool allPlaces = false;  // keep every place over the limit, not only the first
  SongEnd end = SongEnd::kTrack;
};

// The end of the written song. The converter writes no record for the end of
// track, so the rest after the last note reaches the song only as one more
// note record: a closing note-off of a key that is not sounding, which holds
// the rest and sounds nothing. It is the one event that prepare adds.
struct Ending {
  bool anyNote = false;        // without notes there is nothing to close
  SongPlace lastNote;          // the last note event written; its bar and beat with bar or note
  SongPlace place;             // where the song ends: the written end of track
  SongPlace trackEnd;          // the input's end of track, the latest of its tracks
  bool atTrackEnd = true;      // place is the end of track
  std::int64_t restUnits = 0;  // the closing note-off's delay as the converter computes it; 0: none
  bool restTooLong = false;    // above a song file's longest delay: nothing written
};

// A stretch of the song in which more notes sound than the driver has
// voices: from an instant where the converter's count goes above the limit
// to the next instant where it is back within it.
struct Overflow {
  SongPlace start;      // where the count first goes above the limit
  SongPlace peakPlace;  // the first instant of its largest count
  int peak = 0;         // the largest count
  // The notes sounding at the start, as noteKey()s in ascending order, a
  // key once for each note of it that sounds.
  std::vector<std::uint16_t> notes;
};

// The places the worst overflows are kept for: the largest counts first,
// the earlier place first among equal counts.
inline constexpr std::size_t kWorstOverflows = 3;

// A delay that the written file cannot hold, before the event at `track`
// and `offset` of the input (found at the first one; nothing is written).
struct Gap {
  enum class Kind : std::uint8_t {
    kSongDelay,  // driver units since the previous note, above kMaxDelay
    kMidiDelta,  // ticks since the previous written event, above a delta-time's reach
  };
  Kind kind = Kind::kSongDelay;
  std::size_t track = 0;  // 0-based
  std::uint64_t offset = 0;
  SongPlace place;
  std::uint64_t length = 0;  // units or ticks, as the kind says
  std::uint64_t limit = 0;
};

// What kind of thing was left out of the written file.
struct DropKind {
  enum class Reason : std::uint8_t {
    kEvent,           // an event the converter does not use, of `kind` and `type`
    kFoldedTempo,     // a tempo, folded into the retimed timing
    kZeroLengthNote,  // a note that starts and ends at one instant
    kStrayNoteOff,    // a note-off of a note that is not sounding
    kAfterEnd,        // a meta event after the end that --end chose
  };
  Reason reason = Reason::kEvent;
  EventKind kind = EventKind::kChannel;
  std::uint8_t type =
      0;  // the channel message type (kKeyPressure to kPitchBend) or meta event type
  bool longText = false;  // a meta event too long for the converter to read right

  friend auto operator<=>(const DropKind&, const DropKind&) = default;
};

struct Prepared {
  std::uint16_t division = 1;
  // The whole file to write: format 0, one track, no running status. Empty
  // when a gap was found.
  std::vector<std::uint8_t> file;
  std::size_t notes = 0;  // note events written
  std::map<DropKind, std::size_t> dropped;
  NotesLeftOut leftOut;  // by the timeline, which the warnings name
  int peak = 0;          // the converter's largest count of sounding notes
  // Overflows in time order: all of them with PrepareOptions::allPlaces,
  // else only the first.
  std::vector<Overflow> overflows;
  std::size_t overflowCount = 0;  // all of them
  std::vector<Overflow> worst;    // at most kWorstOverflows
  std::optional<Gap> gap;         // the first gap, where the work stopped
  Ending ending;
};

// Prepares the file, walking its timeline one instant at a time; of a held
// file, only the events that `keep` keeps (see walkTimeline).
Prepared prepare(const MidiFile& file, const PrepareOptions& options, const EventFilter& keep = {});
// Prepares a timeline held and changed before.
Prepared prepare(const MidiFile& file, const Timeline& timeline, const PrepareOptions& options);

// A walk of a file's timeline, changed on the way (by voice fitting, say):
// calls `visit` on each instant in turn, as walkTimeline does.
using InstantSource =
    std::function<TimelineTotals(const std::function<bool(const InstantView&)>& visit)>;
// Prepares the instants that `source` hands over; `noteEvents` is how many
// note events it hands over beyond the file's own events, for room in the
// written file made at once.
Prepared prepare(const MidiFile& file, const InstantSource& source, const PrepareOptions& options,
                 std::size_t noteEvents = 0);

}  // namespace notepack::midiprep
