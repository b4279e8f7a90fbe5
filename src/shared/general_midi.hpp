// The instruments of General MIDI: what a player sounds for each program
// number, the channel that plays drums instead, and the drum sound of each
// key on that channel.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace notepack {

// Channel 9 (the tenth) plays the percussion kit; its program changes choose kits.
inline constexpr unsigned kDrumChannel = 9;

// The instrument of program 0 to 127 ("Acoustic Grand Piano" for 0); an
// empty view for numbers above 127.
std::string_view generalMidiProgram(unsigned program);

// The percussion sound of a key on a drum channel ("Bass Drum 1" for 36); an
// empty view outside the standard keys, 35 to 81.
std::string_view generalMidiDrum(unsigned key);

// A channel's instrument as the tools name it: "drums" for a drum channel,
// else the instrument of each program its program changes choose, in order
// ("Church Organ, Acoustic Grand Piano"), or that of program 0 with "(no
// program change)" when it has none.
std::string instrumentText(const std::vector<unsigned>& programs, bool drums);
// The same in a few words, for a legend: the first instrument and how many
// more ("Church Organ and 2 more").
std::string shortInstrumentText(const std::vector<unsigned>& programs, bool drums);

// A drum note as the tools name it everywhere: "Bass Drum 1 (36)", and
// "drum 87" for a key without a standard sound.
std::string drumNoteName(unsigned key);

}  // namespace notepack
