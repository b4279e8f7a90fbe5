// notepack: converts a format 0 MIDI file into a song file for the console's
// sound driver. Everything but the process boundary lives in the library.
#include <cstdio>
#include <string>
#include <vector>

#include "ending_signals.hpp"
#include "file_replacement.hpp"
#include "run_control.hpp"
#include "standard_descriptors.hpp"

int main(int argc, char** argv) {
  notepack::occupyClosedStandardDescriptors();
  notepack::keepFileSizeLimitAsError();
  notepack::keepCleanupHandlersToExit();
  const std::vector<std::string> args(argv + 1, argv + argc);
  notepack::Run run;
  run.log.attach(stdout);
  run.errors.attach(stderr);
  return notepack::runNotepack(args, run);
}
