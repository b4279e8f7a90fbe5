// Variable-length quantities of the Standard MIDI File format: seven bits a
// byte, most significant group first, bit 7 set on every byte but the last.
#pragma once

#include <cstdint>
#include <vector>

namespace notepack {

// Adds one byte of a quantity to the value read so far. Groups beyond 32 bits
// fall off the top, so a run of continuation bytes keeps the low 32 bits.
constexpr std::uint32_t addVarLengthByte(std::uint32_t value, std::uint8_t byte) {
  return (value << 7) | (byte & 0x7Fu);
}

// True when another byte of the same quantity follows this one.
constexpr bool continuesVarLength(std::uint8_t byte) {
  return (byte & 0x80u) != 0;
}

// Appends the shortest encoding of value: one byte below 128, five at most.
void appendVarLength(std::vector<std::uint8_t>& out, std::uint32_t value);

}  // namespace notepack
