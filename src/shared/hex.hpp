// Bytes in hexadecimal, upper case, as the song files and the messages of
// every tool write them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace notepack {

// The two digits of `b`, the high one first.
constexpr std::array<char, 2> hexDigits(std::uint8_t b) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[b >> 4], kDigits[b & 15]};
}

// As messages show a byte: "0x" and its two digits.
inline std::string hexByte(std::uint8_t b) {
  const std::array<char, 2> digits = hexDigits(b);
  return std::string{'0', 'x', digits[0], digits[1]};
}

}  // namespace notepack
