// libFuzzer target: midiprep on a MIDI file made of the fuzzer's bytes, under
// a mix of options, the whole run in memory, with every promise checked.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>

#include "midiprep_invariants.hpp"
#include "work_directory.hpp"

namespace {

// One directory for the whole fuzzing run, removed when the run ends.
const std::filesystem::path& workDirectory() {
  static const notepack::fuzz::WorkDirectory dir("midiprep-fuzz");
  return dir.path();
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
