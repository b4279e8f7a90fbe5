// What the console's sound driver can play.
#pragma once

#include <cstdint>

namespace notepack {

// Notes that the driver sounds at once.
inline constexpr std::int16_t kPolyphonyLimit = 7;

}  // namespace notepack
