// Places in a song as a musician finds them: the exact time, and the bar and
// beat counted from the time signatures of the merged timeline.
#pragma once

#include <cstdint>
#include <string>

#include "bar_beat.hpp"
#include "smf_timeline.hpp"

namespace notepack::midiprep {

struct InstantPlace {
  std::uint64_t tick = 0;  // on the merged timeline
  ExactTime time;
  BarBeat barBeat;
};

// "0.521 s (bar 1, beat 2.04)".
std::string describePlace(const InstantPlace& place);

}  // namespace notepack::midiprep
