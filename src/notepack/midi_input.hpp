// Reading the Standard MIDI File: the numeric field readers, the event loop
// that turns note events into song records, and the meta events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "byte_input.hpp"
#include "run.hpp"

namespace notepack {

// Big-endian fixed-width fields and variable-length quantities. Each ends
// the run when the input ends inside the field.
std::uint32_t readLong(InStream& infile);
std::uint16_t readWord(InStream& infile);
std::uint8_t readByte(InStream& infile);
std::uint32_t readVarLength(InStream& infile);

// Reads `count` bytes into `buffer` from its first byte, growing it as the
// bytes arrive (never past what the input holds) so that one byte more
// always fits behind them. Ends the run when the input ends first.
void readData(InStream& infile, std::vector<std::uint8_t>& buffer, std::size_t count);

// Reads events until the end-of-track event: a log line for each, a song
// record for each note-on and note-off, and the polyphony limit enforced.
void runEventLoop(Run& run);

// Reads and logs the meta event whose status byte has just been read.
void doMetaEvent(Run& run);

}  // namespace notepack
