// What a listener hears of a fit, beyond the sounding time: the drum hits
// and the onsets of pitched notes kept, the chords that lost their top note,
// the notes cut into clicks, and how long the song's highest note is still
// the highest of the result. The fit's report and the benchmark print them;
// they judge a rule, and no rule reads them.
//
// A note counts as heard when it sounds at least kHeardMs, or whole if it is
// shorter; a merged note as the note it was merged into. Notes that start
// and end in one driver unit do not sound in the driver and are not counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "voice_fit.hpp"

namespace notepack::midiprep {

inline constexpr std::uint64_t kHeardMs = 20;
// A note the fit leaves shorter than this is a click.
inline constexpr std::uint64_t kClickMs = 30;

struct FitMeasures {
  std::size_t drumHits = 0, drumHitsKept = 0;  // notes of the drum channels
  std::size_t onsets = 0, onsetsKept = 0;      // pitched notes
  // Chords: 3 or more pitched notes of one channel starting in one unit.
  std::size_t chords = 0, chordsLosingTop = 0;
  std::size_t clicks = 0;  // notes the fit cut shorter than kClickMs
  // Driver units in which some pitched note sounds, and those in which the
  // highest of them also sounds in the result (on any channel).
  std::uint64_t pitchedUnits = 0, topKeptUnits = 0;
};

// The measures of `fit`, made of these notes with these options.
FitMeasures measureFit(const std::vector<FitNote>& notes, const FitResult& fit,
                       const FitOptions& options);

}  // namespace notepack::midiprep
