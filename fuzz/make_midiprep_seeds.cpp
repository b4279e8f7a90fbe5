// Writes the midiprep fuzzer's seed corpus into DIRECTORY, one file a seed.
#include <filesystem>
#include <fstream>
#include <iostream>

#include "midiprep_invariants.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_midiprep_seeds DIRECTORY\n";
    return 1;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  for (const auto& [name, c] : notepack::fuzz::midiprepSeeds()) {
    const std::vector<std::uint8_t> bytes = notepack::fuzz::joinMidiprepInput(c);
    std::ofstream out(dir / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::cerr << "make_midiprep_seeds: cannot write " << (dir / name).string() << "\n";
      return 1;
    }
  }
  return 0;
}
