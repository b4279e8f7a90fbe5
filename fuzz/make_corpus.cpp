// Writes the fuzzer's seed corpus into a directory.
#include "seed_files.hpp"
#include "seed_inputs.hpp"

int main(int argc, char** argv) {
  return notepack::fuzz::writeSeedFiles("make_corpus", argc, argv, notepack::fuzz::seedInputs(),
                                        [](const auto& bytes) { return bytes; });
}
