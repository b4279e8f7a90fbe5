/*
 * Cuts a value into seven-bit groups, lowest first, then writes them out in reverse.
 */
#include "vlq.hpp"

#include <array>

namespace notepack {

void appendVarLength(std::vector<std::uint8_t>& out, std::uint32_t value) {
  std::array<std::uint8_t, 5> groups{};
  std::size_t count = 0;
  // Runs once even for 0, which still needs a byte.
  do {
    groups[count++] = static_cast<std::uint8_t>(value & 0x7Fu);
    value >>= 7;
  } while (value != 0);
  while (count > 1) out.push_back(static_cast<std::uint8_t>(groups[--count] | 0x80u));
  out.push_back(groups[0]);
}

}  // namespace notepack
