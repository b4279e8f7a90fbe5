#include "audio_render.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "delay.hpp"
#include "sound_measure.hpp"

namespace notepack::sngdump {
namespace {

using testing::powerAt;
using testing::powerSpectrum;
using testing::strongestFrequency;

constexpr unsigned kRate = 44100;

// Units of 3 ms in `seconds`.
std::int64_t units(double seconds) {
  return std::llround(seconds * 1e6 / kUnitMicroseconds);
}

Note note(unsigned channel, unsigned key, double from, double to) {
  return {channel, key, units(from), units(to), 0, true};
}

Analysis songOf(std::vector<Note> notes) {
  Analysis a;
  a.notes = std::move(notes);
  std::sort(a.notes.begin(), a.notes.end(),
            [](const Note& x, const Note& y) { return x.start < y.start; });
  for (const Note& n : a.notes) a.length = std::max(a.length, n.end);
  return a;
}

// The whole song in blocks of `block` frames.
std::vector<float> renderAll(const Analysis& song, unsigned rate = kRate,
                             std::size_t block = 4096) {
  AudioRenderer renderer(song, rate);
  std::vector<float> all;
  std::vector<float> buffer(block);
  while (const std::size_t n = renderer.render(buffer)) {
    EXPECT_TRUE(n == block || renderer.framesDone() == renderer.totalFrames());
    all.insert(all.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
  }
  EXPECT_EQ(static_cast<std::int64_t>(all.size()), renderer.totalFrames());
  return all;
}

// `length` frames from `seconds` into the song.
std::span<const float> window(const std::vector<float>& samples, double seconds,
                              std::size_t length = 16384) {
  const auto from = static_cast<std::size_t>(seconds * kRate);
  return std::span(samples).subspan(from, length);
}

double peakOf(std::span<const float> samples) {
  double peak = 0;
  for (float s : samples) peak = std::max(peak, static_cast<double>(std::fabs(s)));
  return peak;
}

TEST(FrameAt, CountsFramesOfUnitsExactly) {
  struct Case {
    std::int64_t units;
    unsigned rate;
    std::int64_t frames;
  };
  const Case cases[] = {
      {0, 44100, 0},
      {1, 44100, 132},  // 132.3 frames, rounded down
      {10, 44100, 1323},
      {1000, 8000, 24000},
      {333'333, 48000, 47'999'952},
      // Far past what a product of units, microseconds and rate holds in 64 bits.
      {3'000'000'000'000'000, 48000, 432'000'000'000'000'000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(frameAt(c.units, c.rate), c.frames) << c.units << " units at " << c.rate << " Hz";
  }
}

TEST(AudioRender, ANoteAloneSoundsAtItsEqualTemperedPitch) {
  // A low note in the bass register, middle notes of three pulse widths and
  // high notes, near the top of what a song holds.
  struct Case {
    unsigned channel;
    unsigned key;
  };
  const Case cases[] = {{0, 28}, {3, 45}, {0, 69}, {1, 60}, {2, 76}, {1, 96}, {2, 108}};
  for (const Case& c : cases) {
    const std::vector<float> samples = renderAll(songOf({note(c.channel, c.key, 0.1, 0.7)}));
    const double expected = noteFrequency(c.key);
    const double found = strongestFrequency(window(samples, 0.2), kRate, 20, 16000);
    EXPECT_NEAR(found / expected, 1.0, 0.01)
        << "note " << c.key << " on channel " << c.channel << ": " << found << " Hz";
  }
  EXPECT_DOUBLE_EQ(noteFrequency(69), 440.0);
  EXPECT_NEAR(noteFrequency(60), 261.6256, 1e-4);
}

TEST(AudioRender, EachChannelHasATimbreOfItsOwn) {
  // The first harmonics against the fundamental, in dB, as a pulse of width
  // w has them (|sin(pi k w)| / k) and a triangle (1 / k^2, odd k only);
  // -inf where a harmonic is absent.
  const double absent = -INFINITY;
  const struct {
    unsigned channel;
    unsigned key;
    std::array<double, 3> harmonics;  // 2nd, 3rd and 4th
  } cases[] = {
      {0, 57, {absent, -9.54, absent}},   // width 1/2: odd harmonics only
      {1, 57, {-3.01, -9.54, absent}},    // width 1/4: every 4th missing
      {2, 57, {-0.69, -1.89, -3.70}},     // width 1/8
      {3, 57, {-8.34, -17.20, -11.35}},   // width 3/8
      {4, 57, {absent, -9.54, absent}},   // the widths again from channel 4
      {0, 45, {absent, -19.08, absent}},  // the bass register: a triangle
  };
  for (const auto& c : cases) {
    const std::vector<float> samples = renderAll(songOf({note(c.channel, c.key, 0.0, 0.6)}));
    const std::span<const float> w = window(samples, 0.1);
    const double f0 = noteFrequency(c.key);
    const double fundamental = powerAt(w, kRate, f0);
    for (std::size_t k = 2; k <= 4; ++k) {
      const double db = 10 * std::log10(powerAt(w, kRate, f0 * k) / fundamental);
      const double expected = c.harmonics[k - 2];
      if (std::isinf(expected)) {
        EXPECT_LT(db, -50) << "channel " << c.channel << " note " << c.key << " harmonic " << k;
      } else {
        EXPECT_NEAR(db, expected, 0.5)
            << "channel " << c.channel << " note " << c.key << " harmonic " << k;
      }
    }
  }
}

TEST(AudioRender, TwoNotesTogetherShowBothPitches) {
  // C4 and G4 on two channels; E4 between them must not sound.
  const std::vector<float> samples =
      renderAll(songOf({note(0, 60, 0.1, 0.8), note(1, 67, 0.1, 0.8)}));
  const std::span<const float> w = window(samples, 0.3);
  const double c4 = powerAt(w, kRate, noteFrequency(60));
  const double g4 = powerAt(w, kRate, noteFrequency(67));
  const double e4 = powerAt(w, kRate, noteFrequency(64));
  EXPECT_GT(c4, 1000 * e4);
  EXPECT_GT(g4, 1000 * e4);
}

TEST(AudioRender, SilentWhereNothingSoundsAndEndsWithTheLastRelease) {
  const Analysis song = songOf({note(0, 60, 0.0, 0.3), note(1, 64, 0.6, 0.9)});
  const std::vector<float> samples = renderAll(song);
  const auto release = static_cast<std::size_t>(std::llround(kReleaseSeconds * kRate));
  const auto frame = [&](std::int64_t u) { return static_cast<std::size_t>(frameAt(u, kRate)); };
  EXPECT_EQ(samples.size(), frame(song.length) + release);

  const auto firstEnd = frame(song.notes[0].end) + release;
  const auto secondStart = frame(song.notes[1].start);
  EXPECT_GT(peakOf(std::span(samples).subspan(0, firstEnd)), 0.5 * kVoicePeak);
  EXPECT_EQ(peakOf(std::span(samples).subspan(firstEnd, secondStart - firstEnd)), 0.0);
  EXPECT_GT(peakOf(std::span(samples).subspan(secondStart)), 0.5 * kVoicePeak);
  // The release really ends the sound: its last frames are almost silent.
  EXPECT_LT(peakOf(std::span(samples).last(release / 10)), 0.15 * kVoicePeak);
}

TEST(AudioRender, NoteStartsAndEndsRampInsteadOfClicking) {
  const Analysis song = songOf({note(0, 69, 0.1, 0.5)});
  const std::vector<float> samples = renderAll(song);
  const auto start = static_cast<std::size_t>(frameAt(song.notes[0].start, kRate));
  const auto end = static_cast<std::size_t>(frameAt(song.notes[0].end, kRate));
  const double attack = std::round(kAttackSeconds * kRate);
  const double release = std::round(kReleaseSeconds * kRate);
  for (std::size_t k = 0; k < static_cast<std::size_t>(attack); ++k) {
    ASSERT_LE(std::fabs(samples[start + k]), kVoicePeak * (k + 1) / attack + 1e-6) << k;
  }
  for (std::size_t k = 0; end + k < samples.size(); ++k) {
    ASSERT_LE(std::fabs(samples[end + k]), kVoicePeak * std::max(0.0, 1 - k / release) + 1e-6) << k;
  }
  EXPECT_GT(peakOf(std::span(samples).subspan(start + 2 * static_cast<std::size_t>(attack), 200)),
            0.9 * kVoicePeak);
}

TEST(AudioRender, SevenLoudVoicesStayBelowFullScale) {
  // Seven notes at once, all timbres, pulses starting in phase so their
  // peaks add up.
  const Analysis song =
      songOf({note(0, 60, 0, 0.5), note(1, 60, 0, 0.5), note(2, 60, 0, 0.5), note(3, 60, 0, 0.5),
              note(4, 36, 0, 0.5), note(5, 72, 0, 0.5), note(9, 38, 0, 0.5)});
  const double peak = peakOf(renderAll(song));
  EXPECT_LE(peak, kHeadroom);
  // Loud all the same: a preview should not need turning up.
  EXPECT_GT(peak, 0.6);
}

TEST(AudioRender, FarMoreVoicesThanTheDriverPlaysNeverClip) {
  std::vector<Note> notes;
  for (unsigned i = 0; i < 24; ++i) notes.push_back(note(i % 16, 48 + i, 0, 0.4));
  const double peak = peakOf(renderAll(songOf(notes)));
  EXPECT_LT(peak, 1.0);
  EXPECT_GT(peak, kHeadroom);
}

TEST(LimitSample, PassesTheMixAndBendsOnlyAboveTheHeadroom) {
  EXPECT_EQ(limitSample(0.0), 0.0f);
  EXPECT_EQ(limitSample(0.5), 0.5f);
  EXPECT_EQ(limitSample(-kHeadroom), static_cast<float>(-kHeadroom));
  float previous = limitSample(kHeadroom);
  for (double x = kHeadroom + 0.01; x < 40; x *= 1.05) {
    const float y = limitSample(x);
    EXPECT_GE(y, previous) << x;  // never turns down a louder mix
    EXPECT_LT(std::lround(y * 32767.0), 32767) << x;
    EXPECT_EQ(limitSample(-x), -y);
    previous = y;
  }
}

TEST(AudioRender, HighNotesDoNotAlias) {
  // The harmonics of C8 above the Nyquist frequency would fold back between
  // the harmonics of the note; what lies there must stay far below the note.
  for (const unsigned channel : {0u, 1u, 2u}) {
    const std::vector<float> samples = renderAll(songOf({note(channel, 108, 0.0, 0.6)}));
    const std::vector<double> bins = powerSpectrum(window(samples, 0.1));
    const double binHz = static_cast<double>(kRate) / 16384;
    const double f0 = noteFrequency(108);
    double harmonic = 0;
    double strongestOther = 0;
    for (std::size_t i = 1; i < bins.size(); ++i) {
      const double f = static_cast<double>(i) * binHz;
      const double k = std::round(f / f0);
      if (k >= 1 && std::fabs(f - k * f0) < 6 * binHz) {
        harmonic = std::max(harmonic, bins[i]);
      } else if (f > 40) {
        strongestOther = std::max(strongestOther, bins[i]);
      }
    }
    EXPECT_LT(10 * std::log10(strongestOther / harmonic), -60.0) << "channel " << channel;
  }
}

TEST(AudioRender, BlocksOfAnySizeRenderTheSameSound) {
  const Analysis song = songOf({note(0, 60, 0.0, 0.05), note(9, 42, 0.01, 0.02),
                                note(2, 30, 0.02, 0.08), note(1, 90, 0.05, 0.05)});
  const std::vector<float> whole = renderAll(song, kRate, 1 << 16);
  for (const std::size_t block : {1u, 7u, 441u, 4096u}) {
    EXPECT_EQ(renderAll(song, kRate, block), whole) << "blocks of " << block;
  }
}

TEST(AudioRender, NotesAboveTheNyquistFrequencyStaySilent) {
  // At 8 kHz, note 120 (8.4 kHz) cannot be represented; note 60 still sounds.
  const std::vector<float> samples =
      renderAll(songOf({note(0, 120, 0.0, 0.2), note(0, 60, 0.3, 0.5)}), 8000);
  EXPECT_EQ(peakOf(std::span(samples).first(2000)), 0.0);
  EXPECT_GT(peakOf(std::span(samples).subspan(2400)), 0.5 * kVoicePeak);
}

TEST(AudioRender, DrumHitsAreShortBurstsOfNoise) {
  // A hi-hat held for a tick still sounds; a bass drum held a second stops
  // long before its note-off.
  const Analysis song = songOf({note(9, 42, 0.0, 0.003), note(9, 36, 0.5, 1.5)});
  const std::vector<float> samples = renderAll(song);
  EXPECT_GT(peakOf(window(samples, 0.0, 441)), 0.3 * kVoicePeak);
  EXPECT_EQ(peakOf(window(samples, 0.2, 4410)), 0.0);
  EXPECT_GT(peakOf(window(samples, 0.5, 441)), 0.1 * kVoicePeak);
  EXPECT_EQ(peakOf(window(samples, 1.0, 4410)), 0.0);
  // Noise spreads over frequencies instead of one pitch: no pair of
  // neighbouring notes holds most of its power.
  const std::span<const float> hit = window(samples, 0.0, 1024);
  EXPECT_LT(powerAt(hit, kRate, 1000) / powerAt(hit, kRate, 4000), 30.0);
  EXPECT_LT(powerAt(hit, kRate, 4000) / powerAt(hit, kRate, 1000), 30.0);
}

TEST(AudioRender, TheDrumChannelsAreTheOnesNamed) {
  EXPECT_EQ(voicingOf(9, 60).timbre, Timbre::Noise);
  EXPECT_EQ(voicingOf(3, 60).timbre, Timbre::Pulse);
  const std::uint16_t third = 1u << 3;
  EXPECT_EQ(voicingOf(3, 60, third).timbre, Timbre::Noise);
  EXPECT_EQ(voicingOf(9, 60, third).timbre, Timbre::Pulse);
  // Held a second on a drum channel, a note stops long before its note-off.
  const Analysis song = songOf({note(3, 60, 0.0, 1.0)});
  AudioRenderer renderer(song, kRate, third);
  std::vector<float> samples(static_cast<std::size_t>(renderer.totalFrames()));
  ASSERT_EQ(renderer.render(samples), samples.size());
  EXPECT_GT(peakOf(window(samples, 0.0, 441)), 0.1 * kVoicePeak);
  EXPECT_EQ(peakOf(window(samples, 0.5, 4410)), 0.0);
}

}  // namespace
}  // namespace notepack::sngdump
