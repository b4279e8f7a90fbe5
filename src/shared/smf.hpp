// Facts of the Standard MIDI File format that every tool uses.
#pragma once

#include <cstdint>

namespace notepack {

// Microseconds per quarter note before a file's first tempo event: the
// format's default of 120 beats a minute.
inline constexpr std::uint32_t kDefaultTempo = 500000;

}  // namespace notepack
