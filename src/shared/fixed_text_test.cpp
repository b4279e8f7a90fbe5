/*
 * Checks fixedText against the C library's own "%.*f" text, which sets the expected result. A
 * table of chosen values states the text outright and holds both writers to it. A seeded random
 * run then compares the two directly over many sizes and decimal counts. Both tests go through the
 * same pair of helpers, which turn each writer's buffer into a string.
 */
#include "fixed_text.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

namespace notepack {
namespace {

std::string fixed(double value, int decimals) {
  // Left unset: fixedText returns the end of what it wrote, so the string is built from that range
  // and needs no terminator.
  std::array<char, kLongestFixedText> text;
  return std::string(text.data(), fixedText(text.data(), value, decimals));
}

std::string printed(double value, int decimals) {
  // The longest text asked for here is a sign, 309 digits, a point, 6 decimals and the terminator,
  // 318 characters, so snprintf never cuts it and its result is the true length.
  std::array<char, 400> text;
  const int length = std::snprintf(text.data(), text.size(), "%.*f", decimals, value);
  return std::string(text.data(), static_cast<std::size_t>(length));
}

TEST(FixedText, RoundsAsPrintfDoes) {
  struct Case {
    const char* name;
    double value;
    int decimals;
    const char* text;
  };
  // The ties are exact in binary: 0.125 times 100 is 12.5, which goes to the even 12, while 0.375
  // gives 37.5 and goes to 38. A null text means that printf supplies the expected digits.
  const Case cases[] = {
      {"a whole number", 42, 1, "42.0"},
      {"no decimals", 41.7, 0, "42"},
      {"a tie rounds to even, down", 0.125, 2, "0.12"},
      {"a tie rounds to even, up", 0.375, 2, "0.38"},
      {"a whole tie, down", 2.5, 0, "2"},
      {"a whole tie, up", 3.5, 0, "4"},
      {"no tie in binary: 0.15 is below it", 0.15, 1, "0.1"},
      {"no tie in binary: 0.35 is above it", 0.35, 1, "0.3"},
      {"a carry into the whole part", 9.96, 1, "10.0"},
      {"negative", -12.34, 1, "-12.3"},
      {"negative, rounding to zero", -0.04, 1, "-0.0"},
      {"negative zero", -0.0, 1, "-0.0"},
      {"zero", 0, 3, "0.000"},
      {"leading zeros of the decimals", 3.004, 3, "3.004"},
      {"four decimals", 1.23455, 4, "1.2346"},
      {"past the quick way's decimals", 0.1234565, 6, "0.123456"},
      {"below the quick way's limit", 999999999999.96, 1, "1000000000000.0"},
      {"past it", 1e15 + 0.5, 1, "1000000000000000.5"},
      {"the largest double", std::numeric_limits<double>::max(), 0, nullptr},
      {"infinity", -std::numeric_limits<double>::infinity(), 1, "-inf"},
  };
  for (const Case& c : cases) {
    const std::string expected = c.text != nullptr ? c.text : printed(c.value, c.decimals);
    EXPECT_EQ(fixed(c.value, c.decimals), expected) << c.name;
    // Holds printf to the table as well, so a C library that rounds otherwise shows up as such and
    // not as a failure of fixedText alone.
    EXPECT_EQ(printed(c.value, c.decimals), expected) << c.name << " (printf)";
  }
}

TEST(FixedText, WritesWhatPrintfWritesForAnyValue) {
  // Values of every size the quick way takes and a little beyond it, and
  // values a step away from a tie of each count of decimals.
  std::mt19937_64 random(12345);
  std::uniform_real_distribution<double> exponent(-12, 13);
  // 5 and 6 decimals go past the quick way, so both branches of fixedText are compared.
  std::uniform_int_distribution<int> decimals(0, 6);
  for (int i = 0; i < 200000; ++i) {
    const int d = decimals(random);
    double value = std::pow(10.0, exponent(random));
    if (i % 3 == 0) {
      // A tie near the value: a whole count of half steps, then a step off.
      const double step = 0.5 / std::pow(10.0, d);
      // With 2 decimals the step is 0.005: 0.1234 is 24.68 steps, rounded to 25, which gives
      // 0.125, then moved to the neighbouring double. Odd rounds move towards zero, even ones away
      // from it. A value that rounds to 0 steps to the smallest positive double on even rounds.
      value = std::nextafter(std::round(value / step) * step, (i % 2) ? 0.0 : 1e300);
    }
    if (i % 2 == 0) value = -value;
    // ASSERT ends the run at the first mismatch, where EXPECT could report thousands.
    ASSERT_EQ(fixed(value, d), printed(value, d)) << value << " with " << d << " decimals";
  }
}

}  // namespace
}  // namespace notepack
