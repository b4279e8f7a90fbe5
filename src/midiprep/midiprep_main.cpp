// midiprep: prepares real-world MIDI files for notepack.
#include <cstdio>
#include <string>
#include <vector>

#include "midiprep.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::string out;
  std::string err;
  const int status = notepack::midiprep::runMidiprep(args, out, err);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fwrite(err.data(), 1, err.size(), stderr);
  return std::fflush(stdout) == 0 ? status : 2;
}
