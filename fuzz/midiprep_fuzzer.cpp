// libFuzzer target: midiprep on a MIDI file made of the fuzzer's bytes, under
// a mix of options, the whole run in memory, with every promise checked.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>

#include "midiprep_invariants.hpp"

namespace {

// One directory for the whole fuzzing run: the tool reads files by name.
const std::filesystem::path& workDirectory() {
  static const std::filesystem::path dir = [] {
    std::string name = (std::filesystem::temp_directory_path() / "midiprep-fuzz-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) std::abort();
    return std::filesystem::path(name);
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const notepack::fuzz::MidiprepCase c =
      notepack::fuzz::splitMidiprepInput(std::span<const std::uint8_t>(data, size));
  const notepack::fuzz::MidiprepOutcome outcome =
      notepack::fuzz::runMidiprepCase(c, workDirectory());
  const std::string broken = notepack::fuzz::judgeMidiprepRun(c, outcome);
  if (!broken.empty()) {
    std::fprintf(stderr, "broken promise: %s\nstatus %d\nstderr: %s\n", broken.c_str(),
                 outcome.status, outcome.err.c_str());
    std::abort();
  }
  return 0;
}
