// Writes the sngdump fuzzer's seed corpus into DIRECTORY, one file a seed.
#include "seed_files.hpp"
#include "sngdump_invariants.hpp"

int main(int argc, char** argv) {
  return notepack::fuzz::writeSeedFiles("make_sngdump_seeds", argc, argv,
                                        notepack::fuzz::sngdumpSeeds(),
                                        notepack::fuzz::joinSngdumpInput);
}
