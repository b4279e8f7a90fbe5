// sngdump: reads a song file back and reports what the sound driver will
// play, optionally drawing it and comparing its timing with the MIDI file.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "output.hpp"

namespace notepack::sngdump {

// The tool's name, in front of its messages and in its usage.
inline constexpr std::string_view kToolName = "sngdump";

// The whole program on its arguments (without the program name); returns
// the exit status: 0 done, 1 bad usage, 2 a file that could not be used.
int runSngdump(std::span<const std::string> args, cli::Output& out, cli::Output& err);

}  // namespace notepack::sngdump
