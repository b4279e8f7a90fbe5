// What a fit took away, read back for the picture: the notes of the MIDI file
// that midiprep --fit --removed writes (dropped notes and cut-off tails, timed
// in driver units like the song), paired into notes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "byte_input.hpp"
#include "song_records.hpp"

namespace notepack::sngdump {

// The notes of a MIDI file of any format, by onset, each from its note-on to
// the note-off that ends it (the earliest sounding one of its channel and
// key), timed in whole driver units from the file's exact times. A note-on
// never ended ends at the file's last note event; a note-off of no sounding
// note is passed over. Throws MidiError for a file that cannot be read.
std::vector<Note> readRemovedNotes(InStream& in);
std::vector<Note> readRemovedNotes(std::span<const std::uint8_t> bytes);

}  // namespace notepack::sngdump
