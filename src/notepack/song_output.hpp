// The song file: its comment header and label, the data lines of hexadecimal
// bytes, and the note records with their delays.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "run.hpp"

namespace notepack {

// Writes the comment header and the label, once the song file is open.
void writeSongHeader(Run& run);

// Ends the run for a song file that could not be written.
[[noreturn]] void failWrite(const OutStream& outfile);

// Adds one byte to the data lines; sixteen make a line, which is written
// whole. A nonzero `endflag` ends the data instead: the line in progress, or
// an empty line, is written and `uc` is ignored. Inline: it runs for every
// byte of the song.
inline void dump_byte(LineWriter& writer, std::uint8_t uc, OutStream& outfile,
                      std::int16_t endflag) {
  char* line = writer.outstring.data();
  if (writer.outcount == 0) writer.length = 0;
  if (endflag != 0) {
    line[writer.length++] = '\n';
    outfile.write(std::string_view(line, writer.length));
    if (outfile.failed()) failWrite(outfile);
    return;
  }
  std::size_t length = writer.length;
  const char* cell = writer.cells[uc].data();
  if (writer.outcount == 0) {
    writer.head.copy(line, writer.head.size());
    length = writer.head.size();
    std::memcpy(line + length, cell + 1, 3);
    length += 3;
  } else {
    std::memcpy(line + length, cell, 4);
    length += 4;
  }
  if (writer.outcount == 15) {
    line[length++] = '\n';
    outfile.write(std::string_view(line, length));
    if (outfile.failed()) failWrite(outfile);
    writer.outcount = 0;
  } else {
    ++writer.outcount;
  }
  writer.length = length;
}

// Writes a delay of 0 to 32767 units in its one- or two-byte form. A longer
// delay ends the run: the song format cannot hold it.
void dump_delta(LineWriter& writer, std::int64_t deltadiv, OutStream& outfile);

// Converts the ticks since the last note record into units, for every event.
// A division of 0 ends the run with a floating-point fault.
std::int64_t convertDelta(const ConversionState& state, DelayCache& cache);

// The record of a note-on or note-off: delay, status byte, note number.
void writeNoteRecord(Run& run);

// Ends the data lines and closes the song file; a failed write ends the run.
void finishSong(Run& run);

}  // namespace notepack
