/*
 * Compares hexDigits and hexByte with printf's "0x%02X" for all 256 byte values, so the digit
 * order, the upper case and the leading zero are each covered.
 */
#include "hex.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

namespace notepack {
namespace {

TEST(Hex, WritesEveryByteAsTwoUpperCaseDigits) {
  // The counter is wider than a byte: a std::uint8_t would wrap from 255 to 0 and the loop would
  // never end.
  for (unsigned b = 0; b < 256; ++b) {
    char expected[8];
    std::snprintf(expected, sizeof expected, "0x%02X", b);
    const auto byte = static_cast<std::uint8_t>(b);
    const std::array<char, 2> digits = hexDigits(byte);
    // Skips the "0x", which hexDigits doesn't write.
    EXPECT_EQ(std::string(digits.begin(), digits.end()), expected + 2) << b;
    EXPECT_EQ(hexByte(byte), expected) << b;
  }
  // Fails the build if hexDigits can no longer be evaluated at compile time.
  static_assert(hexDigits(0xA7) == std::array<char, 2>{'A', '7'});
}

}  // namespace
}  // namespace notepack
