// midiprep: turns a real-world MIDI file into a format 0 file that the
// converter reads right, timed so that the song does not drift.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "output.hpp"

namespace notepack::midiprep {

// The tool's name, in front of its messages and in its usage.
inline constexpr std::string_view kToolName = "midiprep";

// The whole program on its arguments (without the program name); returns the
// exit status: 0 done, 1 bad usage, 2 a file that could not be used.
int runMidiprep(std::span<const std::string> args, cli::Output& out, cli::Output& err);

}  // namespace notepack::midiprep
