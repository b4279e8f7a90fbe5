// Times the stages of midiprep --fit on one MIDI file, each on its own, so
// that the fit's cost can be set beside the cost of reading the song:
// reading the file as midiprep holds it, a bare walk of the timeline, the
// walk that takes the notes out of the file, the fit itself, the figures
// its report gives, and the fitted walk prepared into the file's bytes.
// Prints the seconds of each.
//   time_fit_stages IN.MID [VOICES]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "byte_input.hpp"
#include "fit_measures.hpp"
#include "fit_report.hpp"
#include "fit_stage.hpp"
#include "prepare.hpp"
#include "smf_parser.hpp"
#include "smf_timeline.hpp"
#include "voice_fit.hpp"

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
    namespace mp = notepack::midiprep;
    auto start = Clock::now();
    std::vector<std::string> warnings;
    notepack::InStream in(bytes);
    notepack::MidiFile file = notepack::holdMidiFile(in, warnings);
    const double reading = since(start);
    // A walk of the timeline that does nothing: what reading it costs.
    start = Clock::now();
    std::size_t instants = 0;
    notepack::walkTimeline(file, [&](const notepack::InstantView&) { return ++instants > 0; });
    const double walking = since(start);
    start = Clock::now();
    const mp::TimelineNotes notes = mp::takeNotes(file);
    const double gathering = since(start);
    start = Clock::now();
    const mp::FitResult fit = mp::fitVoices(notes.notes, options);
    const double fitting = since(start);
    start = Clock::now();
    const mp::FitMeasures measures = mp::measureFit(notes.notes, fit, options);
    const mp::FitDigest digest = mp::digest(notes.notes, fit);
    const double measuring = since(start);
    start = Clock::now();
    const auto written =
        mp::prepare(file, mp::fittedInstants(file, notes, fit), {true}, 2 * notes.notes.size())
            .file;
    const double writing = since(start);
    std::printf("notes %zu on %zu instants, peak %d before, %d after\n", notes.notes.size(),
                instants, fit.peakBefore, fit.peakAfter);
    std::printf(
        "read %.3f s, a bare walk of the timeline %.3f s; the fit: notes gathered %.3f s, "
        "fitted %.3f s, measured for the report %.3f s (%zu onsets, %zu places named), the "
        "fitted walk prepared and written %.3f s (%zu bytes)\n",
        reading, walking, gathering, fitting, measuring, measures.onsets, digest.worst.size(),
        writing, written.size());
  } catch (const notepack::MidiError& e) {
    std::fprintf(stderr, "time_fit_stages: %s: %s\n", argv[1], e.what());
    return 1;
  }
  return 0;
}
