// The instruments of General MIDI: what a player sounds for each program
// number, and the channel that plays drums instead.
#pragma once

#include <string_view>

namespace notepack {

// Channel 9 (the tenth) plays the percussion kit; its program changes choose kits.
inline constexpr unsigned kDrumChannel = 9;

// The instrument of program 0 to 127 ("Acoustic Grand Piano" for 0); an
// empty view for numbers above 127.
std::string_view generalMidiProgram(unsigned program);

}  // namespace notepack
