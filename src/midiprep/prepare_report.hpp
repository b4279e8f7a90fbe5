// The text of what prepare found, as midiprep reports it: the kinds of event
// left out, a gap too long, and the places where too many notes sound. The
// report stays short whatever the song: the places are counted, and only the
// first and the worst are described unless every one is asked for.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "prepare.hpp"

namespace notepack::midiprep {

// "controller", "track name of 128 bytes or more", "note of no length".
std::string dropName(const DropKind& kind);

// "17 controller, 1 program change", by name; "nothing" when empty.
std::string describeDropped(const std::map<DropKind, std::size_t>& dropped);

// "track 1, offset 26, at 104.167 s (bar 53, beat 1.33): 34722 units since
// the previous note; a song file holds at most 32767".
std::string describeGap(const Gap& gap);

// "a rest of 1.250 s kept after the last note; the song ends at 133.500 s
// (bar 67, beat 1), its end of track": how long a rest the closing note-off
// holds (in the file's own time) and where the song ends, by the end `chosen`.
std::string describeEnding(const Ending& ending, SongEnd chosen);

// Why a rest too long for a song file stops the work, naming --end.
std::string describeLongRest(const Ending& ending);

// The warnings on the notes that the timeline left out, one line each:
// "track 1, offset 38, tick 192: D4 on channel 0 starts and ends at one
// instant; left out" for each note kept by place, then for each reason
// with more, "7 more note-offs of notes that are not sounding; left out".
std::vector<std::string> leftOutWarnings(const NotesLeftOut& leftOut);

// The notes by channel, "channel 0: C4 E4; channel 9: C2", in key order;
// past `shown` of them, how many more.
std::string describeNotes(const std::vector<std::uint16_t>& keys, std::size_t shown = 16);

// "9 notes sounding at PLACE: NOTES", and where it peaks if later.
std::string describeOverflow(const Overflow& overflow);

// The lines on the places over the limit: with `every`, one per place in
// time order; else the first and the worst, at most six lines.
std::vector<std::string> overflowLines(const Prepared& prepared, bool every);

}  // namespace notepack::midiprep
