#include "delay.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace notepack {
namespace {

struct ConversionCase {
  std::uint64_t delta;
  std::uint16_t qnote;
  std::uint32_t tempo;
  std::int64_t units;
};

// Whole-number exact quotients are where the order of the rounded steps
// shows: 1926 ticks at 120 a quarter and 500000 us are exactly 2675 units,
// yet 1926 / 120 rounds down and the product lands just below 2675. Integer
// arithmetic gives 2675 there; double gives 2774 for 1998 ticks, exactly 2775.
const ConversionCase kConversions[] = {
    {96, 96, 0x07A120, 166},     // one quarter note at half a second: 166.67
    {0, 96, 0x07A120, 0},        // nothing has passed
    {120, 480, 0x0927C0, 50},    // a quarter of 0.6 s: exactly 50
    {1926, 120, 500000, 2674},   // exact quotient 2675
    {1998, 120, 500000, 2775},   // exact quotient 2775
    {3852, 120, 500000, 5349},   // exact quotient 5350
    {7704, 120, 500000, 10699},  // exact quotient 10700
    {7722, 120, 500000, 10725},  // exact quotient 10725
    {1, 1, 3000, 1},
    {1, 3, 9000, 1},
    {5, 96, 0, 0},                              // a tempo of 0 stops time
    {0xFFFFFFFF, 1, 0xFFFFFF, 24019196575394},  // the largest one delta-time holds
    // Sums of delta-times go past 32 bits and convert whole.
    {std::uint64_t{1} << 32, 96, 500000, 7456540444},
    {std::uint64_t{1} << 32, 65535, 1000, 21845},
    {(std::uint64_t{1} << 40) + 3, 7, 0xFFFFFF, 878416332107059},
    {~std::uint64_t{0}, 65535, 1, 93826423914},
    // Past 2^63 units no integer of the result type holds the delay.
    {~std::uint64_t{0}, 1, 3000, 0x7FFFFFFFFFFFFFFF},
    {~std::uint64_t{0}, 1, 0xFFFFFF, 0x7FFFFFFFFFFFFFFF},
};

TEST(ConvertDelay, GivesTheExtendedPrecisionResult) {
  for (const ConversionCase& c : kConversions) {
    EXPECT_EQ(convertDelay(c.delta, c.qnote, c.tempo), c.units)
        << c.delta << " ticks at " << c.qnote << " and " << c.tempo;
  }
}

TEST(ConvertDelay, SoftwarePathMatchesTheTable) {
  for (const ConversionCase& c : kConversions) {
    EXPECT_EQ(convertDelaySoftware(c.delta, c.qnote, c.tempo), c.units)
        << c.delta << " ticks at " << c.qnote << " and " << c.tempo;
  }
}

TEST(ConvertDelay, SoftwarePathMatchesTheHardwareEverywhere) {
  if (!hasExtendedLongDouble()) GTEST_SKIP() << "long double has no 64-bit mantissa here";
  std::mt19937_64 random(20261221);
  for (int i = 0; i < 300000; ++i) {
    std::uint64_t delta = random();
    if (i % 3 == 0) delta &= 0xFFFF;      // the usual sizes
    if (i % 3 == 1) delta &= 0xFFFFFFFF;  // one delta-time at most
    if (i % 7 == 0) delta >>= random() % 64;
    const auto qnote = static_cast<std::uint16_t>(1 + random() % 0xFFFF);
    const auto tempo = static_cast<std::uint32_t>(random() & 0xFFFFFF);
    ASSERT_EQ(convertDelaySoftware(delta, qnote, tempo), convertDelay(delta, qnote, tempo))
        << delta << " ticks at " << qnote << " and " << tempo;
  }
}

TEST(DelayEncoding, WritesOneOrTwoBytesAndReadsThemBack) {
  struct Case {
    std::int32_t deltadiv;
    int count;
    std::uint8_t first;
    std::uint8_t second;
  };
  const Case cases[] = {
      {0, 1, 0x00, 0},      {127, 1, 0x7F, 0},      {128, 2, 0x80, 0x80}, {166, 2, 0x80, 0xA6},
      {300, 2, 0x81, 0x2C}, {32767, 2, 0xFF, 0xFF}, {256, 2, 0x81, 0x00}, {50, 1, 0x32, 0},
  };
  for (const Case& c : cases) {
    const DelayBytes encoded = encodeDelay(c.deltadiv);
    ASSERT_EQ(encoded.count, c.count) << c.deltadiv;
    EXPECT_EQ(encoded.bytes[0], c.first) << c.deltadiv;
    if (c.count == 2) {
      EXPECT_EQ(encoded.bytes[1], c.second) << c.deltadiv;
    }
    EXPECT_EQ(delayHasSecondByte(encoded.bytes[0]), c.count == 2);
    EXPECT_EQ(decodeDelay(encoded.bytes[0], encoded.bytes[1]), c.deltadiv);
  }
}

TEST(DelayEncoding, LongerDelaysLoseBit15) {
  // What the two-byte form does to a delay it cannot hold: the writer refuses
  // such delays before they get here.
  const DelayBytes encoded = encodeDelay(32768 + 5);
  EXPECT_EQ(decodeDelay(encoded.bytes[0], encoded.bytes[1]), 5);
}

}  // namespace
}  // namespace notepack
