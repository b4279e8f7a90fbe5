// libFuzzer target: sngdump on a song and a MIDI source made of the fuzzer's
// bytes, under a mix of options, with every promise of the run checked.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>

#include "sngdump_invariants.hpp"
#include "work_directory.hpp"

namespace {

// One directory for the whole fuzzing run, removed when the run ends.
const std::filesystem::path& workDirectory() {
  static const notepack::fuzz::WorkDirectory dir("sngdump-fuzz");
  return dir.path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const notepack::fuzz::SngdumpCase c =
      notepack::fuzz::splitSngdumpInput(std::span<const std::uint8_t>(data, size));
  const notepack::fuzz::SngdumpOutcome outcome = notepack::fuzz::runSngdumpCase(c, workDirectory());
  const std::string broken = notepack::fuzz::judgeSngdumpRun(c, outcome);
  if (!broken.empty()) {
    std::fprintf(stderr, "broken promise: %s\nstatus %d\nstderr: %s\n", broken.c_str(),
                 outcome.status, outcome.err.c_str());
    std::abort();
  }
  return 0;
}
