#include "fixed_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace notepack {
namespace {

constexpr std::uint64_t kPowersOfTen[] = {1, 10, 100, 1000, 10000};
constexpr int kFastDecimals = 4;

// Below this the scaled value's integer part fits in 63 bits with room.
constexpr double kFastLimit = 1e12;

// A double's 53 bits times 10^4 (5^4 takes 10 bits, the factors of 2 only
// move the exponent) fit in 63 bits: in x87's extended precision the
// product is exact, and so is its rounding below.
static_assert(std::numeric_limits<long double>::digits >= 63);

// The digits of `n`, at least `least` of them (leading zeros), ending at
// `end`; returns where they start.
char* digitsBefore(char* end, std::uint64_t n, int least) {
  do {
    *--end = static_cast<char>('0' + n % 10);
    n /= 10;
    --least;
  } while (n != 0 || least > 0);
  return end;
}

}  // namespace

char* fixedText(char* out, double value, int decimals) {
  const double magnitude = std::fabs(value);
  if (decimals < 0 || decimals > kFastDecimals || !(magnitude < kFastLimit)) {
    return std::to_chars(out, out + kLongestFixedText, value, std::chars_format::fixed, decimals)
        .ptr;
  }
  const long double scaled = static_cast<long double>(magnitude) * kPowersOfTen[decimals];
  std::uint64_t whole = static_cast<std::uint64_t>(scaled);
  const long double rest = scaled - static_cast<long double>(whole);
  if (rest > 0.5L || (rest == 0.5L && (whole & 1) != 0)) ++whole;
  if (std::signbit(value)) *out++ = '-';
  // Written backwards into a scratch of its own, then moved into place.
  char scratch[24];
  char* const end = scratch + sizeof scratch;
  char* first = end;
  if (decimals > 0) {
    first = digitsBefore(first, whole % kPowersOfTen[decimals], decimals);
    *--first = '.';
  }
  first = digitsBefore(first, whole / kPowersOfTen[decimals], 1);
  for (; first != end; ++first) *out++ = *first;
  return out;
}

}  // namespace notepack
