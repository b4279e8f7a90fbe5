/*
 * Checks the encoder against fixed byte sequences and feeds the same sequences to a small decoder
 * built from the header's two per-byte helpers.
 */
#include "vlq.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace notepack {
namespace {

// Stops after the first byte with bit 7 clear, or at the end of the input, and sets *used to the
// bytes read.
std::uint32_t decode(const std::vector<std::uint8_t>& bytes, std::size_t* used) {
  std::uint32_t value = 0;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::uint8_t byte = bytes[i++];
    value = addVarLengthByte(value, byte);
    if (!continuesVarLength(byte)) break;
  }
  *used = i;
  return value;
}

TEST(VarLength, EncodesAndDecodesTheStandardExamples) {
  struct Case {
    std::uint32_t value;
    std::vector<std::uint8_t> bytes;
  };
  // Values sit on both sides of length changes; 480 is 3 * 128 + 96, hence 0x83 0x60.
  const Case cases[] = {
      {0, {0x00}},
      {127, {0x7F}},
      {128, {0x81, 0x00}},
      {480, {0x83, 0x60}},
      {127 * 128 + 127, {0xFF, 0x7F}},
      {0x1FFFFF, {0xFF, 0xFF, 0x7F}},
      {0x200000, {0x81, 0x80, 0x80, 0x00}},
      {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
      {0xFFFFFFFF, {0x8F, 0xFF, 0xFF, 0xFF, 0x7F}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> out;
    appendVarLength(out, c.value);
    EXPECT_EQ(out, c.bytes) << c.value;
    std::size_t used = 0;
    // Decodes the expected bytes, not out, so an encoder error cannot affect this check.
    EXPECT_EQ(decode(c.bytes, &used), c.value);
    EXPECT_EQ(used, c.bytes.size());
  }
}

TEST(VarLength, KeepsTheLow32BitsOfALongerQuantity) {
  // Six groups: the top group of seven bits is shifted out of a 32-bit value.
  std::size_t used = 0;
  EXPECT_EQ(decode({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, &used), 0xFFFFFFFFu);
  // The leading 1 would land on bit 35, so nothing of it remains.
  EXPECT_EQ(decode({0x81, 0x80, 0x80, 0x80, 0x80, 0x00}, &used), 0u);
  EXPECT_EQ(used, 6u);
}

}  // namespace
}  // namespace notepack
