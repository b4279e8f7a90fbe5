#include "delay.hpp"

#include <array>
#include <limits>

namespace notepack {
namespace {

// A 128-bit unsigned number in 32-bit limbs, least significant first: wide
// enough for every exact intermediate of the three steps of the conversion.
struct Wide {
  std::array<std::uint32_t, 4> limb{};

  // value * 2^(32 * limbs); the caller keeps it below 2^128.
  static Wide shifted(std::uint64_t value, int limbs) {
    Wide w;
    w.limb[limbs] = static_cast<std::uint32_t>(value);
    if (limbs < 3) w.limb[limbs + 1] = static_cast<std::uint32_t>(value >> 32);
    return w;
  }

  // The caller keeps the product below 2^128.
  void multiply(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (std::uint32_t& l : limb) {
      const std::uint64_t p = static_cast<std::uint64_t>(l) * factor + carry;
      l = static_cast<std::uint32_t>(p);
      carry = p >> 32;
    }
  }

  // Divides in place and returns the remainder.
  std::uint32_t divide(std::uint32_t divisor) {
    std::uint64_t rest = 0;
    for (int i = 3; i >= 0; --i) {
      const std::uint64_t current = (rest << 32) | limb[i];
      limb[i] = static_cast<std::uint32_t>(current / divisor);
      rest = current % divisor;
    }
    return static_cast<std::uint32_t>(rest);
  }

  std::uint64_t low() const { return (static_cast<std::uint64_t>(limb[1]) << 32) | limb[0]; }
  std::uint64_t high() const { return (static_cast<std::uint64_t>(limb[3]) << 32) | limb[2]; }

  int bitLength() const {
    for (int i = 3; i >= 0; --i) {
      for (int b = 31; b >= 0; --b) {
        if ((limb[i] >> b) & 1u) return i * 32 + b + 1;
      }
    }
    return 0;
  }

  bool bit(int i) const { return ((limb[i / 32] >> (i % 32)) & 1u) != 0; }

  // True when any of the bits below position i is set.
  bool anyBelow(int i) const {
    for (int l = 0; l < i / 32; ++l) {
      if (limb[l] != 0) return true;
    }
    const int partial = i % 32;
    return partial != 0 && (limb[i / 32] & ((1u << partial) - 1u)) != 0;
  }

  // The 64 bits starting at position i (0 < i < 128, or 0).
  std::uint64_t bitsFrom(int i) const {
    if (i == 0) return low();
    if (i >= 64) return high() >> (i - 64);
    return (low() >> i) | (high() << (64 - i));
  }
};

// mantissa * 2^exponent, with bit 63 of the mantissa set unless it is zero:
// the value set of a long double with a 64-bit mantissa, in the range needed.
struct Extended {
  std::uint64_t mantissa = 0;
  int exponent = 0;
};

// Rounds n * 2^exponent to 64 significant bits, to nearest with ties to even.
// `sticky` says that the true value lies a little above n * 2^exponent; the
// callers give at least 66 significant bits whenever it can be set.
Extended roundToExtended(const Wide& n, int exponent, bool sticky) {
  const int length = n.bitLength();
  if (length == 0) return {};
  if (length <= 64) {
    const int shift = 64 - length;
    return {n.low() << shift, exponent - shift};
  }
  int shift = length - 64;
  std::uint64_t mantissa = n.bitsFrom(shift);
  const bool roundBit = n.bit(shift - 1);
  const bool below = sticky || n.anyBelow(shift - 1);
  if (roundBit && (below || (mantissa & 1u) != 0)) {
    ++mantissa;
    if (mantissa == 0) {  // carried out of the top bit
      mantissa = std::uint64_t{1} << 63;
      ++shift;
    }
  }
  return {mantissa, exponent + shift};
}

std::int64_t convertDelayExtended(std::uint64_t delta, std::uint16_t qnote, std::uint32_t tempo) {
  const long double quarters = static_cast<long double>(delta) / static_cast<long double>(qnote);
  const long double microseconds = quarters * static_cast<long double>(tempo);
  const long double units = microseconds / static_cast<long double>(3000.0f);
  // Beyond 2^63 the truncation to a 64-bit integer is undefined.
  if (units >= 0x1p63L) return kDelayBeyondRange;
  return static_cast<std::int64_t>(units);
}

}  // namespace

std::int64_t convertDelaySoftware(std::uint64_t delta, std::uint16_t qnote, std::uint32_t tempo) {
  if (delta == 0 || tempo == 0) return 0;
  // delta / qnote: delta * 2^96, or delta * 2^64 for a delta of more than 32
  // bits, keeps at least 80 significant bits of quotient within 128 bits.
  const int limbs = delta >> 32 == 0 ? 3 : 2;
  Wide n = Wide::shifted(delta, limbs);
  std::uint32_t rest = n.divide(qnote);
  const Extended quarters = roundToExtended(n, -32 * limbs, rest != 0);
  // * tempo: exact in 96 bits before rounding.
  Wide p = Wide::shifted(quarters.mantissa, 0);
  p.multiply(tempo);
  const Extended microseconds = roundToExtended(p, quarters.exponent, false);
  // / 3000: mantissa * 2^32 keeps at least 83 significant bits of quotient.
  Wide d = Wide::shifted(microseconds.mantissa, 1);
  rest = d.divide(kUnitMicroseconds);
  const Extended units = roundToExtended(d, microseconds.exponent - 32, rest != 0);
  // With bit 63 of the mantissa set, an exponent of 0 or more is 2^63 or more.
  if (units.exponent >= 0) return kDelayBeyondRange;
  if (units.exponent <= -64) return 0;
  return static_cast<std::int64_t>(units.mantissa >> -units.exponent);
}

bool hasExtendedLongDouble() {
  return std::numeric_limits<long double>::digits == 64;
}

std::int64_t convertDelay(std::uint64_t delta, std::uint16_t qnote, std::uint32_t tempo) {
  if constexpr (std::numeric_limits<long double>::digits == 64) {
    return convertDelayExtended(delta, qnote, tempo);
  } else {
    return convertDelaySoftware(delta, qnote, tempo);
  }
}

}  // namespace notepack
