/*
 * Turns the user's track and channel lists into a Selection and applies it to a song, either by
 * erasing events from a parsed file or by making a filter for a held one. parseSelection() checks
 * the text alone; keptTracks() later checks the track numbers against the file. select() and
 * selectHeld() both ask a SelectionRule about each event and count with it, so they agree.
 * finishCounts() runs last, once the pass has marked the channels left out.
 */
#include "select.hpp"

#include <algorithm>
#include <memory>

#include "number_list.hpp"
#include "smf.hpp"
#include "unit_text.hpp"

namespace notepack::midiprep {
namespace {

// More tracks than a file can name: the header counts them in 16 bits.
constexpr unsigned kMostTracks = 0xFFFF;

std::vector<unsigned> readList(const std::string& option, const std::string& text, unsigned lowest,
                               unsigned highest) {
  try {
    return cli::parseNumberList(text, lowest, highest);
  } catch (const cli::NumberListError& e) {
    throw SelectionError(option + " '" + text + "': " + e.what());
  }
}

void refuseBoth(const std::optional<std::string>& keep, const std::optional<std::string>& drop,
                const std::string& keepName, const std::string& dropName) {
  if (keep && drop) {
    throw SelectionError(keepName + " '" + *keep + "' and " + dropName + " '" + *drop +
                         "': give the ones to keep or the ones to drop, not both");
  }
}

// Meta events that describe the track that holds them, and nothing else.
bool ownedByTrack(const Event& e) {
  // A meta type not listed here counts as the song's, so tempo changes and markers stay even in a
  // left-out track.
  switch (e.metaType) {
    case kMetaText:
    case kMetaTrackName:
    case kMetaInstrumentName:
    case kMetaLyric:
    case kMetaChannelPrefix:
    case kMetaPort:
      return true;
    default:
      return false;
  }
}

}  // namespace

Selection parseSelection(const SelectionLists& lists) {
  // Both clashes are refused before a list is read, so they are reported even when one of the
  // lists is malformed as well.
  refuseBoth(lists.tracks, lists.dropTracks, "--tracks", "--drop-tracks");
  refuseBoth(lists.channels, lists.dropChannels, "--channels", "--drop-channels");
  Selection selection;
  if (lists.tracks || lists.dropTracks) {
    selection.keepTracks = lists.tracks.has_value();
    selection.tracks = readList(lists.tracks ? "--tracks" : "--drop-tracks",
                                lists.tracks ? *lists.tracks : *lists.dropTracks, 1, kMostTracks);
  }
  if (lists.channels || lists.dropChannels) {
    std::uint16_t named = 0;
    for (unsigned c : readList(lists.channels ? "--channels" : "--drop-channels",
                               lists.channels ? *lists.channels : *lists.dropChannels, 0, 15)) {
      named = static_cast<std::uint16_t>(named | 1u << c);
    }
    // Bit c stands for channel c: "0-1,5" names 0x0023. A drop list is inverted, so "9" gives
    // 0xFDFF; the cast cuts off the high bits that ~ sets after promotion to int.
    selection.channels = lists.channels ? named : static_cast<std::uint16_t>(~named);
  }
  return selection;
}

std::string leftOutText(const SelectionCounts& counts) {
  if (counts.tracks.empty() && counts.channels.empty() && counts.notes == 0 &&
      counts.otherEvents == 0) {
    return "";
  }
  std::string text;
  if (!counts.tracks.empty()) {
    text += (counts.tracks.size() == 1 ? "track " : "tracks ") +
            cli::formatNumberList(counts.tracks) + ", ";
  }
  if (!counts.channels.empty()) {
    text += (counts.channels.size() == 1 ? "channel " : "channels ") +
            cli::formatNumberList(counts.channels) + ", ";
  }
  return text + counted(counts.notes, "note", "notes") + " and " +
         counted(counts.otherEvents, "other event", "other events");
}

namespace {

// The tracks kept by the selection, a flag each, once its track numbers are
// checked against the file.
std::vector<bool> keptTracks(const MidiFile& file, const Selection& selection) {
  for (unsigned t : selection.tracks) {
    if (t > file.tracks.size()) {
      throw SelectionError(std::string(selection.keepTracks ? "--tracks" : "--drop-tracks") +
                           ": there is no track " + std::to_string(t) + "; the file has " +
                           counted(file.tracks.size(), "track", "tracks"));
    }
  }
  // Tracks not named get the opposite of those named. Keeping 2 of 4 tracks starts all false and
  // sets place 1; dropping 3 starts all true and clears place 2. A number named twice sets the
  // same flag again.
  std::vector<bool> trackKept(file.tracks.size(), !selection.keepTracks);
  for (unsigned t : selection.tracks) trackKept[t - 1] = selection.keepTracks;
  return trackKept;
}

}  // namespace

bool SelectionRule::removes(const Event& e) const {
  if (e.kind == EventKind::kChannel) return !tracks[e.track] || (channels >> e.channel() & 1) == 0;
  if (e.kind != EventKind::kMeta) return false;
  // In format 2 each track is a piece by itself, so the first track's name is its own and goes
  // with it.
  const bool songName = e.track == 0 && format != 2 && e.metaType == kMetaTrackName;
  return !tracks[e.track] && ownedByTrack(e) && !songName;
}

void SelectionRule::count(const Event& e, bool removed, SelectionCounts& counts,
                          std::uint16_t& channelsLeftOut) const {
  // A channel is marked only if the selection leaves it out: an event that goes because of its
  // track alone leaves no mark.
  if (e.kind == EventKind::kChannel && (channels >> e.channel() & 1) == 0)
    channelsLeftOut = static_cast<std::uint16_t>(channelsLeftOut | 1u << e.channel());
  // A note counts once, by its note-on; its note-off goes with it.
  if (removed && e.isNoteOn()) {
    ++counts.notes;
  } else if (removed && !e.isNoteOff()) {
    ++counts.otherEvents;
  }
}

namespace {

void finishCounts(const std::vector<bool>& trackKept, std::uint16_t channelsLeftOut,
                  SelectionCounts& counts) {
  // Places become track numbers from 1. A left-out track is listed even if nothing in it was
  // removed, a left-out channel only if an event used it.
  for (std::size_t t = 0; t < trackKept.size(); ++t) {
    if (!trackKept[t]) counts.tracks.push_back(static_cast<unsigned>(t + 1));
  }
  for (unsigned c = 0; c < 16; ++c) {
    if (channelsLeftOut >> c & 1) counts.channels.push_back(c);
  }
}

}  // namespace

SelectionCounts select(MidiFile& file, const Selection& selection) {
  if (selection.keepsEverything()) return {};
  // Built before the first event is erased: a track number beyond the file throws here and leaves
  // the file as it was.
  const SelectionRule rule{keptTracks(file, selection), selection.channels, file.format};
  SelectionCounts counts;
  std::uint16_t channelsLeftOut = 0;
  for (Track& track : file.tracks) {
    // Counting inside the predicate works because it is called exactly once per event. Only events
    // go; an emptied track keeps its place, so track numbers do not shift.
    std::erase_if(track.events, [&](const Event& e) {
      const bool remove = rule.removes(e);
      rule.count(e, remove, counts, channelsLeftOut);
      return remove;
    });
  }
  finishCounts(rule.tracks, channelsLeftOut, counts);
  return counts;
}

HeldSelection selectHeld(const MidiFile& file, const Selection& selection) {
  HeldSelection held;
  if (selection.keepsEverything()) return held;
  // The returned filter outlives this call, so it shares ownership of the rule; copying the lambda
  // copies a pointer, not the track flags.
  auto rule = std::make_shared<const SelectionRule>(
      SelectionRule{keptTracks(file, selection), selection.channels, file.format});
  std::uint16_t channelsLeftOut = 0;
  for (std::size_t t = 0; t < file.tracks.size(); ++t) {
    HeldEvents events(file, t);
    for (Event e; events.next(e);) rule->count(e, rule->removes(e), held.counts, channelsLeftOut);
  }
  finishCounts(rule->tracks, channelsLeftOut, held.counts);
  held.keep = [rule](const Event& e) { return !rule->removes(e); };
  return held;
}

}  // namespace notepack::midiprep
