// The files that midiprep may replace without --force: those it wrote
// itself. Anything else at an output's name (the composer's own sequencer
// file given in the wrong place, a text file) is kept.
#pragma once

#include <string>

namespace notepack::midiprep {

enum class OwnKind {
  kMidiFile,      // OUT.MID, --removed: a MIDI file with midiprep's mark
  kChangesTable,  // --report: the table of changes, by its header line
};

// Whether the existing regular file at `path` is one that midiprep wrote as
// `kind`. An empty file is taken as one: it holds nothing to lose.
bool writtenByMidiprep(const std::string& path, OwnKind kind);

// Throws Failure{kFileStatus} "cannot write PATH: it exists and was not
// written by midiprep; nothing written" unless writtenByMidiprep().
void refuseForeign(const std::string& path, OwnKind kind);

}  // namespace notepack::midiprep
