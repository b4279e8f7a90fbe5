// Bytes as messages show them: "0x" and two upper-case hexadecimal digits.
#pragma once

#include <cstdint>
#include <string>

namespace notepack {

inline std::string hexByte(std::uint8_t b) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return std::string{'0', 'x', kDigits[b >> 4], kDigits[b & 15]};
}

}  // namespace notepack
