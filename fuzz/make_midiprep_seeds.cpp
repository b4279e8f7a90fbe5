// Writes the midiprep fuzzer's seed corpus into DIRECTORY, one file a seed.
#include "midiprep_invariants.hpp"
#include "seed_files.hpp"

int main(int argc, char** argv) {
  return notepack::fuzz::writeSeedFiles("make_midiprep_seeds", argc, argv,
                                        notepack::fuzz::midiprepSeeds(),
                                        notepack::fuzz::joinMidiprepInput);
}
