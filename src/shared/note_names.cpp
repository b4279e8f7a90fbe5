/*
 * Splits a note number by 12: the remainder picks the name within the octave and the quotient
 * gives the octave's number.
 */
#include "note_names.hpp"

#include <array>
#include <string_view>

namespace notepack {

std::string noteName(unsigned note) {
  static constexpr std::array<std::string_view, 12> kNames = {"C",  "C#", "D",  "D#", "E",  "F",
                                                              "F#", "G",  "G#", "A",  "A#", "B"};
  // Converted to int before the 1 is taken off, since notes 0 to 11 lie in octave -1, which an
  // unsigned value can't hold.
  const int octave = static_cast<int>(note / 12) - 1;
  return std::string(kNames[note % 12]) + std::to_string(octave);
}

}  // namespace notepack
