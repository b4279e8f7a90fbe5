/*
 * Turns what prepare found into English text for the report, in plain functions that read their
 * arguments, return strings and keep no state between calls. The two private naming helpers feed
 * dropName, whose names describeDropped sorts and joins with their counts. describeNotes lists
 * sounding keys for describeOverflow, which overflowLines calls for the places it reports. Nothing
 * is measured anew here: counts and places come from the structs passed in, and only small
 * differences are worked out.
 */
#include "prepare_report.hpp"

#include <algorithm>

#include "delay.hpp"
#include "hex.hpp"
#include "note_names.hpp"
#include "places.hpp"
#include "smf.hpp"
#include "sound_driver.hpp"
#include "unit_text.hpp"

namespace notepack::midiprep {
namespace {

std::string metaName(std::uint8_t type) {
  switch (type) {
    case kMetaSequenceNumber:
      return "sequence number";
    case kMetaText:
      return "text";
    case kMetaCopyright:
      return "copyright";
    case kMetaTrackName:
      return "track name";
    case kMetaInstrumentName:
      return "instrument name";
    case kMetaLyric:
      return "lyric";
    case kMetaMarker:
      return "marker";
    case kMetaCuePoint:
      return "cue point";
    case kMetaChannelPrefix:
      return "channel prefix";
    case kMetaPort:
      return "port";
    case kMetaTempo:
      return "tempo";
    case kMetaSmpteOffset:
      return "SMPTE offset";
    case kMetaTimeSignature:
      return "time signature";
    case kMetaKeySignature:
      return "key signature";
    case kMetaSequencerSpecific:
      return "sequencer-specific";
    default:
      // The type byte goes into the name, so different unlisted types stay apart in the list of
      // dropped events.
      return "meta " + hexByte(type);
  }
}

// The whole byte is compared, so a status byte that still carries a channel number would fall to
// the default.
std::string channelName(std::uint8_t type) {
  switch (type) {
    case kKeyPressure:
      return "key pressure";
    case kControlChange:
      return "controller";
    case kProgramChange:
      return "program change";
    case kChannelPressure:
      return "channel pressure";
    case kPitchBend:
      return "pitch bend";
    default:
      return "channel " + hexByte(type);
  }
}

std::string leftOutWarning(const LeftOutNote& left) {
  const std::string note = noteName(left.note) + " on channel " + std::to_string(left.channel);
  // The track goes in counted from 0; placeText prints track 0 as "track 1".
  const std::string place = placeText(EventPlace{left.track, left.offset, left.tick});
  switch (left.reason) {
    case LeftOutNote::Reason::kZeroLength:
      return place + ": " + note + " starts and ends at one instant; left out";
    case LeftOutNote::Reason::kStrayOff:
      // The stray note-off is worded after the switch, so that every path returns a string without
      // a default case.
      break;
  }
  return place + ": a note-off of " + note + ", which is not sounding; left out";
}

}  // namespace

std::vector<std::string> leftOutWarnings(const NotesLeftOut& leftOut) {
  std::vector<std::string> lines;
  for (const LeftOutNote& left : leftOut.first) lines.push_back(leftOutWarning(left));
  // The subtraction takes it that leftOut.first already names kLeftOutKept notes of this reason.
  // The strict comparison keeps it from wrapping below zero and avoids a line for "0 more": with 5
  // kept, a count of 6 gives "1 more note".
  if (leftOut.zeroLength > kLeftOutKept) {
    lines.push_back(counted(leftOut.zeroLength - kLeftOutKept,
                            "more note starts and ends at one instant",
                            "more notes start and end at one instant") +
                    "; left out");
  }
  if (leftOut.strayOffs > kLeftOutKept) {
    lines.push_back(counted(leftOut.strayOffs - kLeftOutKept,
                            "more note-off of a note that is not sounding",
                            "more note-offs of notes that are not sounding") +
                    "; left out");
  }
  return lines;
}

std::string dropName(const DropKind& kind) {
  // The reason is settled first: for any reason but kEvent the name is fixed, and the kind and
  // type of the event are not looked at.
  switch (kind.reason) {
    case DropKind::Reason::kFoldedTempo:
      return "tempo (folded into the timing)";
    case DropKind::Reason::kZeroLengthNote:
      return "note of no length";
    case DropKind::Reason::kStrayNoteOff:
      return "note-off of a note not sounding";
    case DropKind::Reason::kAfterEnd:
      return "meta event after the end";
    case DropKind::Reason::kEvent:
      break;
  }
  switch (kind.kind) {
    case EventKind::kSysex:
      return "system exclusive";
    case EventKind::kMeta:
      return metaName(kind.type) + (kind.longText ? " of 128 bytes or more" : "");
    case EventKind::kChannel:
      break;
  }
  return channelName(kind.type);
}

std::string describeDropped(const std::map<DropKind, std::size_t>& dropped) {
  // The map is ordered by DropKind, not by wording, so the names are copied out and sorted to list
  // them alphabetically. Names stay singular whatever the count, as in "2 meta event after the
  // end".
  std::vector<std::pair<std::string, std::size_t>> named;
  for (const auto& [kind, count] : dropped) named.emplace_back(dropName(kind), count);
  std::sort(named.begin(), named.end());
  std::string text;
  for (const auto& [name, count] : named) {
    if (!text.empty()) text += ", ";
    text += std::to_string(count) + " " + name;
  }
  return text.empty() ? "nothing" : text;
}

std::string describeGap(const Gap& gap) {
  // The kind decides the unit of both length and limit: driver units for a song delay, ticks for a
  // MIDI delta-time.
  const bool song = gap.kind == Gap::Kind::kSongDelay;
  return "track " + std::to_string(gap.track + 1) + ", offset " + std::to_string(gap.offset) +
         ", at " + placeText(gap.place) + ": " + std::to_string(gap.length) +
         (song ? " units since the previous note; a song file holds at most "
               : " ticks since the previous event; a MIDI file holds at most ") +
         std::to_string(gap.limit);
}

std::string describeEnding(const Ending& ending, SongEnd chosen) {
  std::string rest = ending.anyNote ? "no rest after the last note" : "no notes";
  // The length is taken from the file's own times, not from restUnits, which is rounded. A rest
  // from 3 s to 8 s is 1667 units, or 5.001 s at 3 ms each, but is reported as 5.000 s. An end of
  // track within the last unit, 0.50052 s after a note at 0.5 s, has no units left and counts as
  // no rest.
  if (ending.restUnits > 0) {
    rest = "a rest of " +
           secondsText(ending.place.time.seconds() - ending.lastNote.time.seconds()) +
           " kept after the last note";
  }
  std::string where = placeText(ending.place);
  // Tested before the chosen end, because a song can stop at its end of track whatever was chosen:
  // with no notes there is no last note to stop at, and with kBar the track may end at 3.646 s,
  // before the bar line at 4 s.
  if (!ending.anyNote || ending.atTrackEnd) {
    where += ", its end of track";
  } else if (chosen == SongEnd::kBar) {
    where += ", the bar line after its last note";
  } else {
    where += ", its last note; the " +
             secondsText(ending.trackEnd.time.seconds() - ending.place.time.seconds()) +
             " up to its end of track are left out";
  }
  return rest + "; the song ends at " + where;
}

std::string describeLongRest(const Ending& ending) {
  // The seconds here come from the units, since it is their number that breaks the limit: 40000
  // units of 3000 microseconds are 120.000 s.
  return "the rest after the last note, " + std::to_string(ending.restUnits) + " units (" +
         secondsText(static_cast<double>(ending.restUnits) * kUnitMicroseconds / 1e6) +
         "), is longer than a song file holds (" + std::to_string(kMaxDelay) +
         " units): --end bar or --end note ends the song sooner";
}

std::string describeNotes(const std::vector<std::uint16_t>& keys, std::size_t shown) {
  std::string text;
  // Starts at a value that matches no channel, so the first key also gets its "channel N:"
  // heading.
  unsigned channel = kNoteKeys;  // none yet
  for (std::size_t i = 0; i < keys.size() && i < shown; ++i) {
    const unsigned keysChannel = keyChannel(keys[i]);
    // A heading is written only when the channel differs from that of the key before, so the keys
    // must come grouped by channel; otherwise a channel would be named twice.
    if (keysChannel != channel) {
      if (!text.empty()) text += "; ";
      text += "channel " + std::to_string(keysChannel) + ":";
      channel = keysChannel;
    }
    text += ' ';
    text += noteName(keyNote(keys[i]));
  }
  // The comparison guards the unsigned subtraction: 20 keys with 3 shown end in "and 17 more".
  if (keys.size() > shown) text += " and " + std::to_string(keys.size() - shown) + " more";
  return text;
}

std::string describeOverflow(const Overflow& overflow) {
  // The notes listed are those sounding where the place starts, so their number can be lower than
  // the peak: 9 notes at tick 300, then "up to 10" for tick 350.
  std::string text = std::to_string(overflow.notes.size()) + " notes sounding at " +
                     placeText(overflow.start) + ": " + describeNotes(overflow.notes);
  if (overflow.peakPlace.tick != overflow.start.tick) {
    text += "; up to " + std::to_string(overflow.peak) + " at " + placeText(overflow.peakPlace);
  }
  return text;
}

std::vector<std::string> overflowLines(const Prepared& prepared, bool every) {
  std::vector<std::string> lines;
  if (prepared.overflowCount == 0) return lines;
  // With `every`, prepare must have been asked to keep all the places, since otherwise overflows
  // holds just the first. A single place is that first one, so it needs no headings in either
  // case.
  if (every || prepared.overflowCount == 1) {
    for (const Overflow& o : prepared.overflows) lines.push_back(describeOverflow(o));
    return lines;
  }
  lines.push_back("more than " + std::to_string(kPolyphonyLimit) + " notes sound at once in " +
                  std::to_string(prepared.overflowCount) + " places; the first:");
  // The first place is described even if it is also among the worst, and then appears twice.
  lines.push_back("  " + describeOverflow(prepared.overflows.front()));
  lines.push_back(prepared.worst.size() == 1
                      ? "the worst:"
                      : "the " + std::to_string(prepared.worst.size()) + " worst:");
  for (const Overflow& o : prepared.worst) lines.push_back("  " + describeOverflow(o));
  return lines;
}

}  // namespace notepack::midiprep
