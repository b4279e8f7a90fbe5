// The song file: its comment header and label, the data lines of hexadecimal
// bytes, and the note records with their delays.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "delay.hpp"
#include "run.hpp"

namespace notepack {

// Writes the comment header and the label, once the song file is open.
void writeSongHeader(Run& run);

// Ends the run for a song file that could not be written.
[[noreturn]] void failWrite(const OutStream& outfile);

// Writes the line in progress with its line end: `count` bytes, or an empty
// line for none.
void writeLine(const LineWriter& writer, int count, OutStream& outfile);

// Up to four bytes of the song, as a record holds them.
using SongBytes = std::array<std::uint8_t, 4>;

// Adds the first `count` (at most four) of `bytes` to the data lines;
// sixteen make a line, which is written whole. Inline: it runs for every
// record of the song.
inline void dump_bytes(LineWriter& writer, const SongBytes& bytes, int count, OutStream& outfile) {
  char* const cells = writer.outstring.data() + writer.cellStart;
  int outcount = writer.outcount;
  if (outcount > 0 && outcount + count < 16 && outcount + 4 <= 16) {
    // Most records land inside a line and leave it unfinished: four cells,
    // the last perhaps unused and written over later, without a test per byte.
    char* const at = cells + 4 * outcount;
    for (std::size_t i = 0; i < 4; ++i) std::memcpy(at + 4 * i, writer.cells[bytes[i]].data(), 4);
    writer.outcount = static_cast<std::int16_t>(outcount + count);
    return;
  }
  for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
    const auto& cell = outcount == 0 ? writer.firstCells[bytes[i]] : writer.cells[bytes[i]];
    std::memcpy(cells + 4 * outcount, cell.data(), 4);
    if (++outcount == 16) {
      outcount = 0;
      writer.outcount = 0;  // as it stands if the write ends the run
      writeLine(writer, 16, outfile);
    }
  }
  writer.outcount = static_cast<std::int16_t>(outcount);
}

// Adds one byte to the data lines, as dump_bytes does. A nonzero `endflag`
// ends the data instead: the line in progress, or an empty line, is written
// and `uc` is ignored.
inline void dump_byte(LineWriter& writer, std::uint8_t uc, OutStream& outfile,
                      std::int16_t endflag) {
  if (endflag != 0) {
    writeLine(writer, writer.outcount, outfile);
    return;
  }
  dump_bytes(writer, SongBytes{uc}, 1, outfile);
}

// Ends the run for a delay that the song format cannot hold.
[[noreturn]] void failDelayTooLong();

// A delay of 0 to 32767 units in its one- or two-byte form. A longer delay
// ends the run.
inline DelayBytes songDelay(std::int64_t deltadiv) {
  if (deltadiv > kMaxDelay) failDelayTooLong();
  return encodeDelay(static_cast<std::int32_t>(deltadiv));
}

// Writes a delay in its song form, as songDelay makes it.
void dump_delta(LineWriter& writer, std::int64_t deltadiv, OutStream& outfile);

// Converts the ticks since the last note record into units and remembers the
// result. A division of 0 ends the run with a floating-point fault.
std::int64_t convertNewDelta(const ConversionState& state, DelayCache& cache);

// Converts the ticks since the last note record into units, for every event.
// Inline: a delay converted before is only a look-up.
inline std::int64_t convertDelta(const ConversionState& state, DelayCache& cache) {
  const std::uint64_t delta = state.delta;
  const DelayCache::Entry& entry = cache.entries[delta % cache.entries.size()];
  if (DelayCache::holds(entry, delta, state.tempo)) return entry.units;
  return convertNewDelta(state, cache);
}

// The record of a note-on or note-off: delay, status byte, note number,
// written in one go. Inline: it runs for every note event.
inline void writeNoteRecord(Run& run) {
  const DelayBytes delay = songDelay(run.state.deltadiv);
  const std::uint8_t event = run.state.event;
  const std::uint8_t note = run.state.buffer[0];
  const SongBytes record = delay.count == 1
                               ? SongBytes{delay.bytes[0], event, note, 0}
                               : SongBytes{delay.bytes[0], delay.bytes[1], event, note};
  dump_bytes(run.lineWriter, record, delay.count + 2, run.songFile);
}

// Ends the data lines and closes the song file; a failed write ends the run.
void finishSong(Run& run);

}  // namespace notepack
