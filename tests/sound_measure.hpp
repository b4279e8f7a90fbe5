// Measures sound for the tests of the audio preview: the power of one
// frequency in a stretch of samples, the strongest frequency, and a spectrum.
#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <span>
#include <vector>

namespace notepack::testing {

// Hann window weight of sample `i` of `n`: keeps a strong tone from leaking
// into distant frequencies of the measurement.
inline double hann(std::size_t i, std::size_t n) {
  return 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) /
                              static_cast<double>(n - 1));
}

// Power of `frequency` (Hz) in the windowed samples (a Goertzel filter),
// normalised so that a full-scale sine measures about 1.
inline double powerAt(std::span<const float> samples, double rate, double frequency) {
  const double w = 2.0 * std::numbers::pi * frequency / rate;
  const double coefficient = 2.0 * std::cos(w);
  double s1 = 0;
  double s2 = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double s0 = samples[i] * hann(i, samples.size()) + coefficient * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
  const double scale = static_cast<double>(samples.size()) / 4.0;  // Hann's gain of a sine
  return power / (scale * scale);
}

// Blackman-Harris window weight: its side lobes lie 92 dB down, so faint
// components between strong ones can be measured (a tone spreads over
// 4 bins each side).
inline double blackmanHarris(std::size_t i, std::size_t n) {
  const double x = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n - 1);
  return 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
}

// Power per bin of the samples (a power of two of them) under the
// Blackman-Harris window, bins 0 to n/2, by a radix-2 FFT.
inline std::vector<double> powerSpectrum(std::span<const float> samples) {
  const std::size_t n = samples.size();
  std::vector<std::complex<double>> x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = samples[i] * blackmanHarris(i, n);
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(x[i], x[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> turn =
        std::polar(1.0, -2.0 * std::numbers::pi / static_cast<double>(len));
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> w = 1;
      for (std::size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> a = x[i + k];
        const std::complex<double> b = x[i + k + len / 2] * w;
        x[i + k] = a + b;
        x[i + k + len / 2] = a - b;
        w *= turn;
      }
    }
  }
  std::vector<double> power(n / 2 + 1);
  for (std::size_t i = 0; i <= n / 2; ++i) power[i] = std::norm(x[i]);
  return power;
}

// The frequency with the most power between `low` and `high` Hz, for a
// power of two of samples: the strongest bin of the spectrum, then a scan
// in steps of 0.05 % across the bins beside it.
inline double strongestFrequency(std::span<const float> samples, double rate, double low,
                                 double high) {
  const std::vector<double> bins = powerSpectrum(samples);
  const double binHz = rate / static_cast<double>(samples.size());
  std::size_t best = 0;
  for (std::size_t i = 1; i < bins.size(); ++i) {
    const double f = static_cast<double>(i) * binHz;
    if (f >= low && f <= high && (best == 0 || bins[i] > bins[best])) best = i;
  }
  double found = static_cast<double>(best) * binHz;
  double foundPower = -1;
  for (double f = std::max(low, found - binHz); f <= found + binHz; f *= 1.0005) {
    const double p = powerAt(samples, rate, f);
    if (p > foundPower) {
      foundPower = p;
      found = f;
    }
  }
  return found;
}

}  // namespace notepack::testing
