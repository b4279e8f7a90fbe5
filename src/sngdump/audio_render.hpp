// The song as sound: every note the driver plays becomes a voice with its
// equal-tempered pitch, all voices mixed into one channel of samples. It
// previews the driver's notes and timing, not its instruments: each MIDI
// channel gets a simple timbre of its own so that parts can be told apart.
//
// Rendering goes block by block, so memory stays the same however long the
// song is; the caller decides where the blocks go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "song_records.hpp"

namespace notepack::sngdump {

// The lowest and highest sample rates offered; below 8 kHz most of a song's
// notes would be lost above the Nyquist frequency.
inline constexpr unsigned kMinSampleRate = 8000;
inline constexpr unsigned kMaxSampleRate = 192000;

// The frame at which a time in driver units falls (rounded down), exact for
// any time a song can hold.
std::int64_t frameAt(std::int64_t units, unsigned sampleRate);

// Pitch in Hz of a MIDI note number: 69 is A4 at 440 Hz, 12 notes an octave.
double noteFrequency(unsigned note);

// How each channel sounds: what a note on it becomes.
enum class Timbre { Pulse, Triangle, Noise };
struct Voicing {
  Timbre timbre = Timbre::Pulse;
  double pulseWidth = 0.5;  // share of the period spent high, for Pulse
};
// The drum channels (a bit each; channel 9 unless the command line names
// others) are percussion: short noise bursts. Elsewhere notes below C3 are a
// triangle (the bass register) and the rest a pulse whose width tells the
// channel apart.
Voicing voicingOf(unsigned channel, unsigned note,
                  std::uint16_t drumChannels = kDefaultDrumChannels);

// Envelope lengths: enough to keep note starts and ends from clicking, short
// enough to keep the driver's timing audible.
inline constexpr double kAttackSeconds = 0.004;
inline constexpr double kReleaseSeconds = 0.012;

// Each voice's peak. Seven voices at their peak together stay below this
// many times full scale; the mix is then left as it is.
inline constexpr double kHeadroom = 0.92;
inline constexpr double kVoicePeak = kHeadroom / 7;

// Renders the notes of an Analysis, which must outlive the renderer.
class AudioRenderer {
 public:
  AudioRenderer(const Analysis& analysis, unsigned sampleRate,
                std::uint16_t drumChannels = kDefaultDrumChannels);

  unsigned sampleRate() const { return rate_; }
  // Frames of the whole song: up to the end of the last note's release, or
  // the song's length if that is later.
  std::int64_t totalFrames() const { return total_; }
  std::int64_t framesDone() const { return cursor_; }

  // Fills the front of `block` with the next frames, each in (-1, 1), and
  // returns how many: block.size(), or fewer only when the song ends.
  std::size_t render(std::span<float> block);

 private:
  struct Voice {
    Voicing voicing;
    std::int64_t start = 0;       // first frame
    std::int64_t release = 0;     // frame where the release begins
    std::int64_t stop = 0;        // frame after the last one it sounds in
    const float* wave = nullptr;  // its band-limited period, for a pitched voice
    // Phase and its step per frame in 2^-32 of a period: wraps by itself,
    // and a table index is its top bits.
    std::uint32_t phase = 0;
    std::uint32_t step = 0;
    std::uint32_t noise = 0;  // noise generator state
    double lowpass = 0;       // noise filter state
    double brightness = 0;    // noise filter coefficient
    double noiseGain = 1;     // makes up for what the filter takes away
    double decay = 0;         // noise burst's level factor per frame
    double level = 0;         // noise burst's current level
  };

  Voice startVoice(const Note& note, std::size_t index) const;
  void addPitched(Voice& voice, std::span<float> block, std::int64_t blockStart) const;
  void addNoise(Voice& voice, std::span<float> block, std::int64_t blockStart) const;

  const std::vector<Note>& notes_;
  std::uint16_t drumChannels_;
  unsigned rate_;
  std::int64_t attack_;  // frames
  std::int64_t releaseFrames_;
  std::int64_t total_ = 0;
  std::int64_t cursor_ = 0;    // frames rendered so far
  std::size_t nextNote_ = 0;   // the first note not yet started
  std::vector<Voice> voices_;  // those sounding at the cursor
};

// The mix as written: unchanged up to kHeadroom, then bent smoothly so that
// even far more voices than the driver plays never reach full scale.
float limitSample(double mixed);

}  // namespace notepack::sngdump
