// Choosing what of a song to keep: whole tracks, numbered from 1 in file
// order, and channels 0 to 15. The first stage of midiprep's pipeline, so
// that everything after it, --info included, sees only what was kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "smf_parser.hpp"
#include "smf_timeline.hpp"

namespace notepack::midiprep {

// The four lists as the user wrote them; an absent list asks for nothing.
struct SelectionLists {
  std::optional<std::string> tracks;        // --tracks: keep only these
  std::optional<std::string> dropTracks;    // --drop-tracks
  std::optional<std::string> channels;      // --channels: keep only these
  std::optional<std::string> dropChannels;  // --drop-channels
};

// A selection that cannot be made. what() names the option and the bad item.
struct SelectionError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Selection {
  // Tracks named by the user, numbered from 1; kept if keepTracks, else dropped.
  std::vector<unsigned> tracks;
  bool keepTracks = false;
  std::uint16_t channels = 0xFFFF;  // bit c set: channel c is kept

  bool keepsEverything() const { return tracks.empty() && !keepTracks && channels == 0xFFFF; }
};

// Reads the lists. A bad list, or a keep and a drop list of the same kind
// together, is a SelectionError.
Selection parseSelection(const SelectionLists& lists);

// What select() left out, for the report.
struct SelectionCounts {
  std::vector<unsigned> tracks;    // tracks left out, numbered from 1
  std::vector<unsigned> channels;  // channels that had events and were left out
  std::size_t notes = 0;           // note-ons removed (with their note-offs)
  std::size_t otherEvents = 0;     // other channel events and track-own meta events removed
};

// What was left out as one line for the reports, without a newline:
// "track 2, channels 9,12, 30 notes and 1 other event"; empty for nothing.
std::string leftOutText(const SelectionCounts& counts);

// Removes from `file` the channel events of tracks and channels not kept,
// and the events that belong to a left-out track alone (its name,
// instrument, text, lyrics, channel prefix and port). What the whole song
// depends on stays wherever it is: tempo, time and key signatures, SMPTE
// offset, markers, cue points, copyright, system-exclusive messages and the
// song's name (the first track's name in formats 0 and 1). A track number
// beyond the file's tracks is a SelectionError.
SelectionCounts select(MidiFile& file, const Selection& selection);

// The selection's decision on one event of a file, by its track and channel.
struct SelectionRule {
  std::vector<bool> tracks;  // kept, by 0-based place
  std::uint16_t channels = 0xFFFF;
  std::uint16_t format = 0;

  bool removes(const Event& e) const;
  // Counts `e`, removed or not, as select() counts what it left out.
  void count(const Event& e, bool removed, SelectionCounts& counts,
             std::uint16_t& channelsLeftOut) const;
};

// The same selection of a held file, whose events stay where they are: the
// filter that its walks take (empty when everything is kept), and what it
// leaves out, counted in one pass over the events.
struct HeldSelection {
  EventFilter keep;
  SelectionCounts counts;
};
HeldSelection selectHeld(const MidiFile& file, const Selection& selection);

}  // namespace notepack::midiprep
