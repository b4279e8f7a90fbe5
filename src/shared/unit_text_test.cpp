/*
 * Pins the exact strings and numbers that the count, seconds and millisecond helpers return.
 */
#include "unit_text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace notepack {
namespace {

TEST(UnitText, CountsTakeTheNounOfTheirNumber) {
  EXPECT_EQ(counted(0, "note", "notes"), "0 notes");
  EXPECT_EQ(counted(1, "note", "notes"), "1 note");
  EXPECT_EQ(counted(2, "other event", "other events"), "2 other events");
}

TEST(UnitText, SecondsAreWrittenToTheMillisecond) {
  // Rounding goes to the nearest millisecond: 0.0004 s is 0.4 ms and gives 0.000, 0.0006 s gives
  // 0.001.
  const struct {
    double seconds;
    const char* text;
  } cases[] = {
      {0, "0.000 s"},      {1.25, "1.250 s"},      {0.0004, "0.000 s"},
      {0.0006, "0.001 s"}, {3600.5, "3600.500 s"},
  };
  for (const auto& c : cases) EXPECT_EQ(secondsText(c.seconds), c.text) << c.seconds;
}

TEST(UnitText, MillisecondsOfUnitsKeepTheirSignAndType) {
  // Fails to compile if the function can no longer run in a constant expression.
  static_assert(wholeMilliseconds(std::int64_t{0}) == 0);
  EXPECT_EQ(wholeMilliseconds(std::int64_t{1}), 3);
  EXPECT_EQ(wholeMilliseconds(std::int64_t{-2}), -6);
  EXPECT_EQ(wholeMilliseconds(std::uint64_t{32767}), 98301u);
  // The result needs 42 bits, so narrowing to 32 would show here.
  EXPECT_EQ(wholeMilliseconds(std::int64_t{1} << 40), std::int64_t{3} << 40);
}

}  // namespace
}  // namespace notepack
