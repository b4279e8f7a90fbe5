// The raw figures of midiprep --fit on MIDI files, for bench/fit_figures to
// pool: a line per file, rule (time, loss) and voices (7, 4), tab-separated
// after a header line. Times are in driver units, counts in notes.
//   fit_song_figures IN.MID...
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fit_measures.hpp"
#include "fit_stage.hpp"
#include "smf_parser.hpp"
#include "voice_fit.hpp"

namespace {

namespace mp = notepack::midiprep;

// Prints four rows for one song, in the order time/7, time/4, loss/7, loss/4. Each row comes from
// a fit of its own, so no row depends on the one before.
void printFigures(const char* name, const notepack::MidiFile& file) {
  for (const mp::GiveWayRule rule : {mp::GiveWayRule::kTime, mp::GiveWayRule::kLoss}) {
    for (const int voices : {7, 4}) {
      mp::FitOptions options;
      options.voices = voices;
      options.rule = rule;
      // Set for each rule here, so the figures don't rest on the default in FitOptions.
      options.minNoteMs = rule == mp::GiveWayRule::kTime ? 20 : 30;
      notepack::MidiFile copy = file;  // the fit takes the notes out of it
      const mp::FitStage stage = mp::fitSong(copy, options);
      const mp::FitResult& r = stage.result;
      // Measures against the notes that the fit took out, since `copy` no longer holds them, and
      // with the same options as the fit.
      const mp::FitMeasures m = mp::measureFit(stage.notes.notes, r, options);
      // The 20 values must stay in the order of the header line in main. The casts make the 64-bit
      // counts match %llu on every platform.
      std::printf(
          "%s\t%s\t%d\t%d\t%llu\t%llu\t%llu\t%zu\t%zu\t%zu\t%zu\t%zu\t%zu\t%zu\t%llu\t%llu\t%zu\t"
          "%zu\t%zu\t%zu\n",
          name, rule == mp::GiveWayRule::kTime ? "time" : "loss", voices, r.peakBefore,
          static_cast<unsigned long long>(r.soundingUnits),
          static_cast<unsigned long long>(r.keptUnits),
          static_cast<unsigned long long>(r.boundUnits), m.drumHits, m.drumHitsKept, m.onsets,
          m.onsetsKept, m.chords, m.chordsLosingTop, m.clicks,
          static_cast<unsigned long long>(m.pitchedUnits),
          static_cast<unsigned long long>(m.topKeptUnits), r.topLine, r.topLineKept, r.bassLine,
          r.bassLineKept);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::printf(
      "song\trule\tvoices\tpeak\tsounding\tkept\tbound\tdrums\tdrums kept\tonsets\tonsets "
      "kept\tchords\tchords losing top\tcut below 30 ms\tpitched time\ttop kept\ttop line\ttop "
      "line kept\tbass line\tbass line kept\n");
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    // A file that didn't open also gives no bytes; an empty one is refused here, before the
    // parser.
    if (!in.is_open() || bytes.empty()) {
      std::fprintf(stderr, "fit_song_figures: cannot read %s\n", argv[i]);
      return 1;
    }
    try {
      // Gathered afresh for each file and not printed.
      std::vector<std::string> warnings;
      printFigures(argv[i], notepack::parseMidiFile(bytes, warnings));
    } catch (const notepack::MidiError& e) {
      // The first bad file ends the run with status 1; rows already printed for earlier files stay
      // in the output.
      std::fprintf(stderr, "fit_song_figures: %s: %s\n", argv[i], e.what());
      return 1;
    }
  }
  return 0;
}
