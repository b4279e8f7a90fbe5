// midiprep: prepares real-world MIDI files for notepack.
#include "midiprep.hpp"
#include "tool_cli.hpp"

int main(int argc, char** argv) {
  return notepack::cli::runMain(argc, argv, notepack::midiprep::runMidiprep);
}
