// The inputs that once made a fuzzer fail, kept for good in a directory of
// the repository and run by the normal test suite.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

namespace notepack::fuzz {

// Every finding in `directory` (its README left aside), with its bytes.
inline std::vector<std::pair<std::filesystem::path, std::vector<std::uint8_t>>> readFindings(
    const std::filesystem::path& directory) {
  std::vector<std::pair<std::filesystem::path, std::vector<std::uint8_t>>> findings;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    if (!entry.is_regular_file() || entry.path().extension() == ".md") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    findings.emplace_back(entry.path(),
                          std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)),
                                                    std::istreambuf_iterator<char>()));
  }
  return findings;
}

}  // namespace notepack::fuzz
