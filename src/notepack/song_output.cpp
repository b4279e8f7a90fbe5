/*
 * Writes the song text around the data bytes and takes over what the inline functions of the
 * header leave: full lines, delays not found in the cache and fatal errors. Bytes gather in the
 * LineWriter until the sixteenth sends the line here. The song header has to come before the first
 * byte, and finishSong after the last, or an unfinished line would be lost.
 */
#include "song_output.hpp"

#include "delay.hpp"
#include "fatal.hpp"

namespace notepack {

void failWrite(const OutStream& outfile) {
  vbail("Error: Cannot write output file\n%s",
        outfile.name() + ": " + errorText(outfile.error()) + "\n");
}

void writeSongHeader(Run& run) {
  OutStream& out = run.songFile;
  out.write(";;\n;; Output from NOTEPACK\n;; \n;;\n");
  out.write(";; Input File - ");
  out.write(run.names.inname);
  out.write("\n");
  out.write("\n\nsong_");
  out.write(run.names.basename);
  out.write("\n");
  if (out.failed()) failWrite(out);
}

void writeLine(const LineWriter& writer, int count, OutStream& outfile) {
  if (count == 0) {
    outfile.put('\n');
  } else {
    char* const line = outfile.reserve(writer.outstring.size());
    // With "DB" as directive the head has 13 characters and cellStart is 12, so 16 bytes give 12 +
    // 64 = 76 characters before the line end.
    const std::size_t length = writer.cellStart + 4 * static_cast<std::size_t>(count);
    std::memcpy(line, writer.outstring.data(), length);
    line[length] = '\n';
    outfile.advance(length + 1);
  }
  if (outfile.failed()) failWrite(outfile);
}

void failDelayTooLong() {
  vbail("Error: Delay too long for the song format!\n");
}

void dump_delta(LineWriter& writer, std::int64_t deltadiv, OutStream& outfile) {
  const DelayBytes delay = songDelay(deltadiv);
  dump_bytes(writer, SongBytes{delay.bytes[0], delay.bytes[1]}, delay.count, outfile);
}

std::int64_t convertNewDelta(const ConversionState& state, DelayCache& cache) {
  // The old run time stopped here with its floating-point report; 0 / 0 is
  // an invalid operation rather than a division by zero. Nothing is
  // remembered for a division of 0, so every event comes here and faults.
  if (state.qnote == 0) throw FloatingPointFault{state.delta == 0 ? "Domain" : "Divide by 0"};
  const std::int64_t units = convertDelay(state.delta, state.qnote, state.tempo);
  if (DelayCache::remembers(state.delta)) {
    // A slot holds one entry: deltas 96 and 1120 share slot 96, and the later one replaces the
    // earlier.
    cache.entries[state.delta % cache.entries.size()] = {DelayCache::key(state.delta, state.tempo),
                                                         units};
  }
  return units;
}

void finishSong(Run& run) {
  dump_byte(run.lineWriter, 0, run.songFile, 1);
  // Closed here so that a failure on closing still ends the run with an error.
  if (!run.songFile.close()) failWrite(run.songFile);
}

}  // namespace notepack
