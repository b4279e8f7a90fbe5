// Writes a fuzzer's seed corpus into the directory named on the command
// line, one file a seed: the whole of each seed-writing program but its seeds.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace notepack::fuzz {

// `seeds` holds pairs of a file name and a seed; `bytesOf` gives the bytes of
// a seed's file. Returns the program's exit status.
template <class Seeds, class BytesOf>
int writeSeedFiles(const char* program, int argc, char** argv, const Seeds& seeds,
                   BytesOf bytesOf) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", program);
    return 1;
  }
  const std::filesystem::path dir = argv[1];
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) {
    std::fprintf(stderr, "%s: cannot make %s: %s\n", program, dir.c_str(), error.message().c_str());
    return 1;
  }
  for (const auto& [name, seed] : seeds) {
    const std::vector<std::uint8_t> bytes = bytesOf(seed);
    std::ofstream out(dir / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "%s: cannot write %s\n", program, (dir / name).c_str());
      return 1;
    }
  }
  return 0;
}

}  // namespace notepack::fuzz
