// libFuzzer target: a whole conversion of the fuzzer's bytes in memory, and a
// check of every promise that the run must keep.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "run_invariants.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  const notepack::MemoryRun run = notepack::convertInMemory(input, notepack::fuzz::kInputName);
  const std::string broken = notepack::fuzz::checkRun(input, run);
  if (!broken.empty()) {
    std::fprintf(stderr, "broken promise: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
