// Delays of the song format: MIDI ticks turned into units of 3000
// microseconds, and those units written as one or two bytes for the driver.
#pragma once

#include <array>
#include <cstdint>
#include <limits>

namespace notepack {

// The time unit of the sound driver, in microseconds.
inline constexpr std::uint32_t kUnitMicroseconds = 3000;
// The longest delay that the two-byte form holds.
inline constexpr std::int64_t kMaxDelay = 32767;

// Units in `delta` ticks at `qnote` ticks per quarter note and `tempo`
// microseconds per quarter note, as the driver's tools have always computed
// it: in floating point with a 64-bit mantissa, rounding to nearest after
// each step of delta / qnote * tempo / 3000, then truncating. The order of the
// steps decides the last unit where the exact quotient is a whole number, so
// it must not be rewritten as integer arithmetic. `qnote` must not be 0.
// Every delta fits the mantissa whole, so sums of many delta-times convert
// exactly too; a result of 2^63 units or more (months of rest are far less)
// comes back as kDelayBeyondRange.
std::int64_t convertDelay(std::uint64_t delta, std::uint16_t qnote, std::uint32_t tempo);

// The same computation done with integers that emulate the 64-bit mantissa,
// for platforms whose long double is not that type. Exposed for tests.
std::int64_t convertDelaySoftware(std::uint64_t delta, std::uint16_t qnote, std::uint32_t tempo);

// What convertDelay gives for a delay of 2^63 units or more.
inline constexpr std::int64_t kDelayBeyondRange = std::numeric_limits<std::int64_t>::max();

// True where long double has the 64-bit mantissa and convertDelay uses it.
bool hasExtendedLongDouble();

struct DelayBytes {
  std::array<std::uint8_t, 2> bytes{};
  int count = 0;
};

// A delay below 128 is one byte; any other is two: bits 8 to 15 with bit 7
// forced on, then the low byte. Delays above kMaxDelay do not survive this.
constexpr DelayBytes encodeDelay(std::int32_t deltadiv) {
  const auto value = static_cast<std::uint32_t>(deltadiv);
  if (deltadiv < 128) return {{static_cast<std::uint8_t>(value & 0xFFu), 0}, 1};
  return {{static_cast<std::uint8_t>(((value >> 8) & 0xFFu) | 0x80u),
           static_cast<std::uint8_t>(value & 0xFFu)},
          2};
}

// True when a delay starting with this byte has a second byte.
constexpr bool delayHasSecondByte(std::uint8_t first) {
  return (first & 0x80u) != 0;
}

// The delay of a one-byte form (second ignored) or of a two-byte form.
constexpr std::int32_t decodeDelay(std::uint8_t first, std::uint8_t second) {
  if (!delayHasSecondByte(first)) return first;
  return static_cast<std::int32_t>(((first & 0x7Fu) << 8) | second);
}

}  // namespace notepack
