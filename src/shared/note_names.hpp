// Names of MIDI note numbers, with middle C (60) as C4.
#pragma once

#include <string>

namespace notepack {

// "C4" for 60, "A#-1" for 10, "G9" for 127; numbers above 127 go on upwards.
std::string noteName(unsigned note);

}  // namespace notepack
