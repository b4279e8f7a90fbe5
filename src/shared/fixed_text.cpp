#include "fixed_text.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace notepack {
namespace {

constexpr std::array<std::uint64_t, 5> kPowersOfTen = {1, 10, 100, 1000, 10000};
constexpr int kFastDecimals = 4;

// Below this the scaled value's integer part fits in 63 bits with room.
constexpr double kFastLimit = 1e12;

// A double's 53 bits times 10^4 (5^4 takes 10 bits, the factors of 2 only
// move the exponent) fit in 63 bits: in x87's extended precision the
// product is exact, and so is its rounding below.
static_assert(std::numeric_limits<long double>::digits >= 63);

// "00" to "99", so that digits are written two at a time.
constexpr auto kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (std::size_t i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// The digits of `n`, at least `least` of them (leading zeros), ending at
// `end`; returns where they start.
char* digitsBefore(char* end, std::uint64_t n, int least) {
  for (; n >= 100 || least > 2; n /= 100, least -= 2) {
    end -= 2;
    std::memcpy(end, &kDigitPairs[2 * (n % 100)], 2);
  }
  if (n >= 10 || least == 2) {
    end -= 2;
    std::memcpy(end, &kDigitPairs[2 * n], 2);
  } else {
    *--end = static_cast<char>('0' + n);
  }
  return end;
}

// The value times 10^decimals rounded as printf rounds it: in double where
// the product, within half a unit of its last place of the exact one, lies
// clearly to one side of a half (nearly always), else in extended precision,
// where it is exact.
std::uint64_t scaledWhole(double magnitude, int decimals) {
  const double quick = magnitude * static_cast<double>(kPowersOfTen[decimals]);
  const auto below = static_cast<std::uint64_t>(quick);
  const double fraction = quick - static_cast<double>(below);
  if (std::fabs(fraction - 0.5) > quick * 0x1p-51 + 0x1p-1000) {
    return below + (fraction > 0.5 ? 1 : 0);
  }
  const long double scaled = static_cast<long double>(magnitude) * kPowersOfTen[decimals];
  std::uint64_t whole = static_cast<std::uint64_t>(scaled);
  const long double rest = scaled - static_cast<long double>(whole);
  if (rest > 0.5L || (rest == 0.5L && (whole & 1) != 0)) ++whole;
  return whole;
}

// The digits of `whole`, the last `Decimals` of them after the point, each
// division by a constant so that it is a multiplication, written backwards
// in place once their count is known.
template <int Decimals>
char* writeScaled(char* out, std::uint64_t whole) {
  constexpr std::uint64_t kScale = kPowersOfTen[Decimals];
  const std::uint64_t units = whole / kScale;
  int digits = 1;
  for (std::uint64_t bound = 10; digits < 20 && units >= bound; bound *= 10) ++digits;
  char* const end = out + digits + (Decimals > 0 ? Decimals + 1 : 0);
  char* first = end;
  if constexpr (Decimals > 0) {
    first = digitsBefore(first, whole % kScale, Decimals);
    *--first = '.';
  }
  digitsBefore(first, units, 1);
  return end;
}

}  // namespace

char* fixedText(char* out, double value, int decimals) {
  const double magnitude = std::fabs(value);
  if (decimals < 0 || decimals > kFastDecimals || !(magnitude < kFastLimit)) {
    return std::to_chars(out, out + kLongestFixedText, value, std::chars_format::fixed, decimals)
        .ptr;
  }
  const std::uint64_t whole = scaledWhole(magnitude, decimals);
  if (std::signbit(value)) *out++ = '-';
  switch (decimals) {
    case 0:
      return writeScaled<0>(out, whole);
    case 1:
      return writeScaled<1>(out, whole);
    case 2:
      return writeScaled<2>(out, whole);
    case 3:
      return writeScaled<3>(out, whole);
    default:
      return writeScaled<4>(out, whole);
  }
}

}  // namespace notepack
