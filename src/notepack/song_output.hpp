// The song file: its comment header and label, the data lines of hexadecimal
// bytes, and the note records with their delays.
#pragma once

#include <cstdint>

#include "run.hpp"

namespace notepack {

// Writes the comment header and the label, once the song file is open.
void writeSongHeader(Run& run);

// Adds one byte to the data lines; sixteen make a line, which is written
// whole. A nonzero `endflag` ends the data instead: the line in progress, or
// an empty line, is written and `uc` is ignored.
void dump_byte(LineWriter& writer, std::uint8_t uc, OutStream& outfile, std::int16_t endflag);

// Writes a delay of 0 to 32767 units in its one- or two-byte form. A longer
// delay ends the run: the song format cannot hold it.
void dump_delta(LineWriter& writer, std::int64_t deltadiv, OutStream& outfile);

// Converts the ticks since the last note record into units, for every event.
// A division of 0 ends the run with a floating-point fault.
std::int64_t convertDelta(const ConversionState& state);

// The record of a note-on or note-off: delay, status byte, note number.
void writeNoteRecord(Run& run);

// Ends the data lines and closes the song file; a failed write ends the run.
void finishSong(Run& run);

}  // namespace notepack
