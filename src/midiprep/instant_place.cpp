/*
 * Joins the seconds, rounded to three decimals, and the bar and beat text into one string.
 */
#include "instant_place.hpp"

#include <cstdio>

namespace notepack::midiprep {

std::string describePlace(const InstantPlace& place) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f s", place.time.seconds());
  return std::string(seconds) + " (" + barBeatText(place.barBeat) + ")";
}

}  // namespace notepack::midiprep
