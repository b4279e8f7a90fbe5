// Times the stages of midiprep --fit on one MIDI file, each on its own, so
// that the fit's cost can be set beside the cost of reading the song:
// parsing, the timeline, the fit (notes gathered, fitted, applied) and the
// prepared song with its bytes. Prints the seconds of each.
//   time_fit_stages IN.MID [VOICES]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fit_stage.hpp"
#include "prepare.hpp"
#include "smf_parser.hpp"
#include "smf_timeline.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: time_fit_stages IN.MID [VOICES]\n");
    return 1;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  if (!in.is_open() || bytes.empty()) {
    std::fprintf(stderr, "time_fit_stages: cannot read %s\n", argv[1]);
    return 1;
  }
  notepack::midiprep::FitOptions options;
  if (argc == 3) options.voices = std::atoi(argv[2]);
  try {
    auto start = Clock::now();
    std::vector<std::string> warnings;
    const notepack::MidiFile file = notepack::parseMidiFile(bytes, warnings);
    const double parsing = since(start);
    start = Clock::now();
    notepack::Timeline timeline = notepack::buildTimeline(file);
    const double merging = since(start);
    start = Clock::now();
    const notepack::midiprep::FitStage fit = notepack::midiprep::fitTimeline(timeline, options);
    const double fitting = since(start);
    start = Clock::now();
    const auto written = notepack::midiprep::prepare(file, timeline, {true}).file;
    const double writing = since(start);
    std::printf("notes %zu, peak %d before, %d after\n", fit.notes.notes.size(),
                fit.result.peakBefore, fit.result.peakAfter);
    std::printf("parse %.3f s, timeline %.3f s, fit %.3f s, prepare and write %.3f s (%zu bytes)\n",
                parsing, merging, fitting, writing, written.size());
  } catch (const notepack::MidiError& e) {
    std::fprintf(stderr, "time_fit_stages: %s: %s\n", argv[1], e.what());
    return 1;
  }
  return 0;
}
