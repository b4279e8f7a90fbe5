// How far apart two colours look: sRGB to CIELAB (D65 white), and the
// CIEDE2000 difference between two CIELAB colours (Sharma, Wu and Dalal's
// formulation), for tests that check that colours can be told apart.
#pragma once

#include <cmath>
#include <numbers>

#include "png_image.hpp"

namespace notepack::testing {

// Tells how different two 8-bit sRGB colours look, as one number that is 0 for equal colours and
// grows with the difference. The Rgb overload of ciede2000 converts both colours with labOf and
// hands them to the Lab overload, which does the work.
struct Lab {
  double l = 0;
  double a = 0;
  double b = 0;
};

// White checks the constants: each matrix row then sums to its white point, so x, y and z are
// about 1, l is 100, and a and b are about 0.
inline Lab labOf(Rgb colour) {
  const auto linear = [](std::uint8_t value) {
    const double u = value / 255.0;
    return u <= 0.04045 ? u / 12.92 : std::pow((u + 0.055) / 1.055, 2.4);
  };
  const double r = linear(colour.r);
  const double g = linear(colour.g);
  const double b = linear(colour.b);
  const double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047;
  const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
  const double z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883;
  const auto f = [](double t) {
    constexpr double d = 6.0 / 29;
    // Near zero a straight line replaces the cube root, whose slope has no bound there. f(0) =
    // 4/29 makes l exactly 116 * 4/29 - 16 = 0 for black.
    return t > d * d * d ? std::cbrt(t) : t / (3 * d * d) + 4.0 / 29;
  };
  return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

inline double ciede2000(Lab one, Lab two) {
  constexpr double kPi = std::numbers::pi;
  const auto degrees = [&](double radians) { return radians * 180 / kPi; };
  const auto radians = [&](double deg) { return deg * kPi / 180; };
  const auto pow7 = [](double v) { return std::pow(v, 7); };
  const double cBar = (std::hypot(one.a, one.b) + std::hypot(two.a, two.b)) / 2;
  // Stretches a by up to half for greyish colours and hardly at all for vivid ones. The 25^7 term
  // keeps the divisor above zero when both are grey.
  const double g = 0.5 * (1 - std::sqrt(pow7(cBar) / (pow7(cBar) + pow7(25))));
  const double a1 = (1 + g) * one.a;
  const double a2 = (1 + g) * two.a;
  const double c1 = std::hypot(a1, one.b);
  const double c2 = std::hypot(a2, two.b);
  const auto hue = [&](double a, double b) {
    if (a == 0 && b == 0) return 0.0;
    const double h = degrees(std::atan2(b, a));
    return h < 0 ? h + 360 : h;
  };
  const double h1 = hue(a1, one.b);
  const double h2 = hue(a2, two.b);
  double dh = 0;
  double hBar = h1 + h2;
  // A grey has no hue, so dh stays 0 and hBar is the other colour's hue.
  if (c1 * c2 != 0) {
    dh = h2 - h1;
    // Takes the short way round the circle: from 350 to 10 degrees dh is 20, not -340, and hBar is
    // 0, not 180.
    if (dh > 180) dh -= 360;
    if (dh < -180) dh += 360;
    hBar = std::fabs(h1 - h2) <= 180 ? (h1 + h2) / 2
           : h1 + h2 < 360           ? (h1 + h2 + 360) / 2
                                     : (h1 + h2 - 360) / 2;
  }
  const double dL = two.l - one.l;
  const double dC = c2 - c1;
  const double dH = 2 * std::sqrt(c1 * c2) * std::sin(radians(dh / 2));
  const double lBar = (one.l + two.l) / 2;
  const double cPrimeBar = (c1 + c2) / 2;
  const double t = 1 - 0.17 * std::cos(radians(hBar - 30)) + 0.24 * std::cos(radians(2 * hBar)) +
                   0.32 * std::cos(radians(3 * hBar + 6)) - 0.20 * std::cos(radians(4 * hBar - 63));
  const double theta = 30 * std::exp(-std::pow((hBar - 275) / 25, 2));
  const double rc = 2 * std::sqrt(pow7(cPrimeBar) / (pow7(cPrimeBar) + pow7(25)));
  const double sl = 1 + 0.015 * std::pow(lBar - 50, 2) / std::sqrt(20 + std::pow(lBar - 50, 2));
  const double sc = 1 + 0.045 * cPrimeBar;
  const double sh = 1 + 0.015 * cPrimeBar * t;
  // Differs from zero mainly near hue 275, in the blues, where it ties chroma and hue differences
  // together.
  const double rt = -std::sin(radians(2 * theta)) * rc;
  return std::sqrt(std::pow(dL / sl, 2) + std::pow(dC / sc, 2) + std::pow(dH / sh, 2) +
                   rt * (dC / sc) * (dH / sh));
}

inline double ciede2000(Rgb one, Rgb two) {
  return ciede2000(labOf(one), labOf(two));
}

}  // namespace notepack::testing
