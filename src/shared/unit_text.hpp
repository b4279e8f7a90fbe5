// Counts, times and durations as the reports and messages write them, so
// that every one of them writes "3 notes", "1.250 s" and milliseconds alike.
#pragma once

#include <concepts>
#include <cstddef>
#include <string>

#include "delay.hpp"

namespace notepack {

// "1 note", "3 notes": the count and the noun that goes with it.
std::string counted(std::size_t count, const std::string& one, const std::string& many);

// "1.250 s": seconds to the millisecond.
std::string secondsText(double seconds);

// Driver units as milliseconds (a unit is a whole number of them), signed or
// not as the units are. Only 64-bit counts: a narrower one would overflow
// in the product, so it must be widened by the caller, on purpose.
template <std::integral Units>
requires(sizeof(Units) == 8) constexpr Units wholeMilliseconds(Units units) {
  return units * kUnitMicroseconds / 1000;
}

}  // namespace notepack
