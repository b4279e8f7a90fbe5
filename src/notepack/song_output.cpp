#include "song_output.hpp"

#include "delay.hpp"
#include "fatal.hpp"

namespace notepack {

void failWrite(const OutStream& outfile) {
  vbail("Error: Cannot write output file\n%s",
        outfile.name() + ": " + errorText(outfile.error()) + "\n");
}

void writeSongHeader(Run& run) {
  OutStream& out = run.OutFile;
  out.write(";;\n;; Output from NOTEPACK\n;; \n;;\n");
  out.write(";; Input File - ");
  out.write(run.names.inname);
  out.write("\n");
  out.write("\n\nsong_");
  out.write(run.names.basename);
  out.write("\n");
  if (out.failed()) failWrite(out);
}

void dump_delta(LineWriter& writer, std::int64_t deltadiv, OutStream& outfile) {
  if (deltadiv > kMaxDelay) vbail("Error: Delay too long for the song format!\n");
  const DelayBytes delay = encodeDelay(static_cast<std::int32_t>(deltadiv));
  for (int i = 0; i < delay.count; ++i) dump_byte(writer, delay.bytes[i], outfile, 0);
}

std::int64_t convertDelta(const ConversionState& state, DelayCache& cache) {
  // The old run time stopped here with its floating-point report; 0 / 0 is
  // an invalid operation rather than a division by zero.
  if (state.qnote == 0) throw FloatingPointFault{state.delta == 0 ? "Domain" : "Divide by 0"};
  DelayCache::Entry& entry = cache.entries[state.delta % cache.entries.size()];
  if (entry.units < 0 || entry.delta != state.delta || entry.tempo != state.tempo) {
    entry = {state.delta, state.tempo, convertDelay(state.delta, state.qnote, state.tempo)};
  }
  return entry.units;
}

void writeNoteRecord(Run& run) {
  dump_delta(run.lineWriter, run.state.deltadiv, run.OutFile);
  dump_byte(run.lineWriter, run.state.event, run.OutFile, 0);
  dump_byte(run.lineWriter, run.state.buffer[0], run.OutFile, 0);
}

void finishSong(Run& run) {
  dump_byte(run.lineWriter, 0, run.OutFile, 1);
  if (!run.OutFile.close()) failWrite(run.OutFile);
}

}  // namespace notepack
