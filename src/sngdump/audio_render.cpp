#include "audio_render.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "delay.hpp"

namespace notepack::sngdump {
namespace {

// Pulse widths of channels 0, 1, 2, 3, then again from 4 on.
constexpr std::array<double, 4> kPulseWidths = {0.5, 0.25, 0.125, 0.375};
constexpr unsigned kBassBelow = 48;  // C3

// A burst decays to this share of its level and then stops (-60 dB).
constexpr double kBurstFloor = 0.001;
constexpr double kBurstAttackSeconds = 0.001;

// Band-limited waveforms, one table per shape and number of harmonics:
// a note reads the table with the most harmonics that all lie below the
// Nyquist frequency, so none folds back as a tone foreign to the note
// (a naive pulse, and even a polynomial-corrected one, leaves such tones
// 20 to 40 dB below high notes).
class WaveTables {
 public:
  static constexpr unsigned kSizeBits = 12;
  static constexpr std::size_t kSize = std::size_t{1} << kSizeBits;  // samples per period
  static constexpr std::size_t kShapes = 5;  // the four pulse widths, then the triangle
  static constexpr std::size_t kMostHarmonics = 1024;

  WaveTables() {
    // Harmonic counts in steps of half an octave, so that a note's brightness
    // changes little from one table to the next.
    for (double h = 1; h <= kMostHarmonics + 0.5; h *= std::sqrt(2.0)) {
      const auto count = static_cast<std::size_t>(std::llround(h));
      if (counts_.empty() || counts_.back() != count) counts_.push_back(count);
    }
    std::array<double, kSize> cosine{};
    for (std::size_t i = 0; i < kSize; ++i) {
      cosine[i] = std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / kSize);
    }
    for (std::size_t shape = 0; shape < kShapes; ++shape) {
      std::vector<double> sum(kSize, 0.0);
      std::size_t next = 0;  // the next harmonic count to keep a table of
      for (std::size_t k = 1; k <= kMostHarmonics; ++k) {
        double amplitude = 0;
        std::size_t shift = 0;  // the harmonic's phase, in table steps
        if (shape < 4) {
          // A pulse high for width w of its period from phase 0: harmonic k
          // is (4 / (pi k)) sin(pi k w) cos(2 pi k (t - w / 2)).
          const double w = kPulseWidths[shape];
          amplitude = 4.0 / (std::numbers::pi * k) * std::sin(std::numbers::pi * k * w);
          shift = static_cast<std::size_t>(std::llround(w / 2 * kSize));
        } else if (k % 2 == 1) {
          // A triangle peaking at phase 0: odd harmonics of 8 / (pi k)^2.
          amplitude = 8.0 / (std::numbers::pi * std::numbers::pi * k * k);
        }
        if (amplitude != 0) {
          for (std::size_t i = 0; i < kSize; ++i) {
            sum[i] += amplitude * cosine[(k * (i + kSize - shift)) % kSize];
          }
        }
        while (next < counts_.size() && counts_[next] == k) {
          keep(sum);
          ++next;
        }
      }
    }
  }

  // The table for `shape` with at most `harmonics` harmonics; kSize + 1
  // samples, the last repeating the first for interpolation.
  std::span<const float> table(std::size_t shape, std::size_t harmonics) const {
    std::size_t level = 0;
    while (level + 1 < counts_.size() && counts_[level + 1] <= harmonics) ++level;
    return std::span(tables_).subspan((shape * counts_.size() + level) * (kSize + 1), kSize + 1);
  }

 private:
  // Stores the sum scaled to a peak of 1: the ripple of a band-limited edge
  // would otherwise rise above the pulse's level.
  void keep(const std::vector<double>& sum) {
    double peak = 0;
    for (double v : sum) peak = std::max(peak, std::fabs(v));
    for (double v : sum) tables_.push_back(static_cast<float>(v / peak));
    tables_.push_back(static_cast<float>(sum[0] / peak));
  }

  std::vector<std::size_t> counts_;
  std::vector<float> tables_;
};

// Built once, on first use, and never changed: the same for every rate.
const WaveTables& waveTables() {
  static const WaveTables tables;
  return tables;
}

std::size_t shapeOf(const Voicing& v) {
  if (v.timbre == Timbre::Triangle) return 4;
  const auto* at = std::find(kPulseWidths.begin(), kPulseWidths.end(), v.pulseWidth);
  return static_cast<std::size_t>(at - kPulseWidths.begin());
}

struct Burst {
  double seconds;     // time for the level to fall to a tenth
  double brightness;  // filter coefficient, 1 passes white noise
};

// Percussion keys of the usual drum map, grouped by how they sound: long
// bright cymbals, short bright hats, a snare in the middle, dark drums.
Burst burstOf(unsigned key) {
  switch (key) {
    case 35:
    case 36:
      return {0.05, 0.04};  // bass drums
    case 38:
    case 40:
      return {0.06, 0.45};  // snares
    case 37:
    case 39:
    case 54:
    case 69:
    case 70:
      return {0.03, 0.7};  // stick, clap, shakers
    case 42:
    case 44:
      return {0.025, 1.0};  // closed and pedal hi-hat
    case 46:
      return {0.12, 1.0};  // open hi-hat
    case 49:
    case 51:
    case 52:
    case 53:
    case 55:
    case 57:
    case 59:
      return {0.3, 1.0};  // cymbals
    default:
      break;
  }
  if (key >= 41 && key <= 50) return {0.08, 0.08 + 0.02 * (key - 41)};  // toms
  return {0.05, 0.5};
}

}  // namespace

std::int64_t frameAt(std::int64_t units, unsigned sampleRate) {
  // units * kUnitMicroseconds * rate / 1e6, split so that no product can
  // overflow for any time that 64 bits hold in units.
  const std::int64_t perMillion = std::int64_t{kUnitMicroseconds} * sampleRate;
  const std::int64_t whole = units / 1'000'000;
  const std::int64_t rest = units % 1'000'000;
  return whole * perMillion + rest * perMillion / 1'000'000;
}

double noteFrequency(unsigned note) {
  return 440.0 * std::exp2((static_cast<double>(note) - 69.0) / 12.0);
}

Voicing voicingOf(unsigned channel, unsigned note, std::uint16_t drumChannels) {
  if (isDrumChannel(drumChannels, channel)) return {Timbre::Noise, 0};
  if (note < kBassBelow) return {Timbre::Triangle, 0};
  return {Timbre::Pulse, kPulseWidths[channel % kPulseWidths.size()]};
}

float limitSample(double mixed) {
  const double size = std::fabs(mixed);
  if (size <= kHeadroom) return static_cast<float>(mixed);
  constexpr double kRoom = 1.0 - kHeadroom;
  // tanh keeps the bend's slope at 1 where it starts and never reaches 1.
  const double bent = kHeadroom + kRoom * std::tanh((size - kHeadroom) / kRoom);
  // Far beyond the headroom tanh rounds to 1; stay one step of 16 bits below.
  const double limited = std::min(bent, 1.0 - 1.0 / 32768.0);
  return static_cast<float>(mixed < 0 ? -limited : limited);
}

AudioRenderer::AudioRenderer(const Analysis& analysis, unsigned sampleRate,
                             std::uint16_t drumChannels)
    : notes_(analysis.notes),
      drumChannels_(drumChannels),
      rate_(sampleRate),
      attack_(std::max<std::int64_t>(1, std::llround(kAttackSeconds * sampleRate))),
      releaseFrames_(std::max<std::int64_t>(1, std::llround(kReleaseSeconds * sampleRate))) {
  total_ = frameAt(analysis.length, rate_);
  for (std::size_t i = 0; i < notes_.size(); ++i) {
    total_ = std::max(total_, startVoice(notes_[i], i).stop);
  }
}

AudioRenderer::Voice AudioRenderer::startVoice(const Note& note, std::size_t index) const {
  Voice voice;
  voice.voicing = voicingOf(note.channel, note.note, drumChannels_);
  voice.start = frameAt(note.start, rate_);
  voice.release = frameAt(note.end, rate_);
  voice.stop = voice.release + releaseFrames_;
  const double periods = noteFrequency(note.note) / rate_;  // per frame
  if (voice.voicing.timbre != Timbre::Noise) {
    // Harmonic k lies below the Nyquist frequency while k * periods < 1/2.
    const double below = 0.5 / periods;
    const auto harmonics = static_cast<std::size_t>(std::ceil(below) - 1);
    if (harmonics >= 1) {
      voice.wave = waveTables().table(shapeOf(voice.voicing), harmonics).data();
      voice.step = static_cast<std::uint32_t>(std::llround(periods * 4294967296.0));
    }
  } else {
    // A drum hit is as long as its sound, not as its note: drum parts often
    // hold a key for a tick or two, which would leave only a click.
    const Burst burst = burstOf(note.note);
    const double framesToTenth = burst.seconds * rate_;
    voice.decay = std::pow(0.1, 1.0 / framesToTenth);
    voice.stop = voice.start + static_cast<std::int64_t>(
                                   std::ceil(framesToTenth * std::log10(1.0 / kBurstFloor)));
    // Filters tuned at 44.1 kHz keep their sound at other rates.
    voice.brightness = 1.0 - std::pow(1.0 - burst.brightness, 44100.0 / rate_);
    // One-pole filtered white noise keeps b/(2-b) of its power.
    const double kept = voice.brightness / (2.0 - voice.brightness);
    voice.noiseGain = std::min(3.0, 1.0 / std::sqrt(kept));
    voice.level = 1.0;
    // Distinct seeds so that two hits at once do not cancel or double.
    voice.noise = static_cast<std::uint32_t>(index * 2654435761u) | 1u;
  }
  return voice;
}

void AudioRenderer::addPitched(Voice& voice, std::span<float> block,
                               std::int64_t blockStart) const {
  const std::int64_t from = std::max(voice.start, blockStart);
  const std::int64_t to =
      std::min(voice.stop, blockStart + static_cast<std::int64_t>(block.size()));
  const std::int64_t attackEnd = voice.start + attack_;
  const double perAttackFrame = 1.0 / static_cast<double>(attack_);
  const double perReleaseFrame = 1.0 / static_cast<double>(releaseFrames_);
  constexpr unsigned kFractionBits = 32 - WaveTables::kSizeBits;
  constexpr double kPerFraction = 1.0 / static_cast<double>(1u << kFractionBits);
  const float* wave = voice.wave;
  std::uint32_t phase = voice.phase;
  // Frames [first, last) with the level that `levelAt` gives each frame from
  // its own position, so that blocks of any size give the same samples.
  const auto run = [&](std::int64_t first, std::int64_t last, auto levelAt) {
    if (first >= last) return;
    float* out = block.data() + (first - blockStart);
    for (std::int64_t f = first; f < last; ++f) {
      const std::uint32_t i = phase >> kFractionBits;
      const double part = static_cast<double>(phase & ((1u << kFractionBits) - 1)) * kPerFraction;
      const double sample = wave[i] + part * (wave[i + 1] - wave[i]);
      *out++ += static_cast<float>(sample * levelAt(f) * kVoicePeak);
      phase += voice.step;
    }
  };
  const auto rising = [&](std::int64_t f) {
    return f < attackEnd ? static_cast<double>(f - voice.start + 1) * perAttackFrame : 1.0;
  };
  const auto falling = [&](std::int64_t f) {
    return rising(f) *
           std::max(0.0, 1.0 - static_cast<double>(f - voice.release + 1) * perReleaseFrame);
  };
  // The attack, the sustain at full level, then the release (which may
  // begin before the attack is over).
  const std::int64_t held = std::min(attackEnd, voice.release);
  run(from, std::min(to, held), rising);
  run(std::max(from, held), std::min(to, voice.release), [](std::int64_t) { return 1.0; });
  run(std::max(from, voice.release), to, falling);
  voice.phase = phase;
}

void AudioRenderer::addNoise(Voice& voice, std::span<float> block, std::int64_t blockStart) const {
  const std::int64_t from = std::max(voice.start, blockStart);
  const std::int64_t to =
      std::min(voice.stop, blockStart + static_cast<std::int64_t>(block.size()));
  const auto attack =
      static_cast<double>(std::max<std::int64_t>(1, std::llround(kBurstAttackSeconds * rate_)));
  float* out = block.data() + (from - blockStart);
  for (std::int64_t f = from; f < to; ++f) {
    voice.noise ^= voice.noise << 13;
    voice.noise ^= voice.noise >> 17;
    voice.noise ^= voice.noise << 5;
    const double white = static_cast<double>(voice.noise) / 2147483648.0 - 1.0;
    voice.lowpass += voice.brightness * (white - voice.lowpass);
    const double sample = std::clamp(voice.lowpass * voice.noiseGain, -1.0, 1.0);
    const double rise = std::min(1.0, static_cast<double>(f - voice.start + 1) / attack);
    *out++ += static_cast<float>(sample * rise * voice.level * kVoicePeak);
    voice.level *= voice.decay;
  }
}

std::size_t AudioRenderer::render(std::span<float> block) {
  const std::int64_t left = total_ - cursor_;
  const std::size_t count = static_cast<std::size_t>(
      std::min<std::int64_t>(left, static_cast<std::int64_t>(block.size())));
  const std::span<float> out = block.first(count);
  std::fill(out.begin(), out.end(), 0.0f);
  const std::int64_t blockEnd = cursor_ + static_cast<std::int64_t>(count);
  while (nextNote_ < notes_.size()) {
    Voice voice = startVoice(notes_[nextNote_], nextNote_);
    if (voice.start >= blockEnd) break;
    // A note at or above the Nyquist frequency cannot be represented: it
    // stays silent.
    if (voice.wave != nullptr || voice.voicing.timbre == Timbre::Noise) voices_.push_back(voice);
    ++nextNote_;
  }
  for (Voice& voice : voices_) {
    if (voice.voicing.timbre == Timbre::Noise) {
      addNoise(voice, out, cursor_);
    } else {
      addPitched(voice, out, cursor_);
    }
  }
  std::erase_if(voices_, [&](const Voice& v) { return v.stop <= blockEnd; });
  for (float& sample : out) sample = limitSample(sample);
  cursor_ = blockEnd;
  return count;
}

}  // namespace notepack::sngdump
