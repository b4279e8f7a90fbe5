// Bars and beats of a song from its time signatures, for naming places in
// messages as musicians count them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "smf.hpp"
#include "smf_parser.hpp"

namespace notepack {

// A place in bars and beats: both counted from 1, the beat with the ticks
// into it as a fraction of a beat's ticks.
struct BarBeat {
  std::uint64_t bar = 1;
  std::uint64_t beat = 1;
  std::uint64_t ticksIntoBeat = 0;
  std::uint64_t beatTicks = 1;

  double beatValue() const {
    return static_cast<double>(beat) +
           static_cast<double>(ticksIntoBeat) / static_cast<double>(beatTicks);
  }
};

// "bar 13, beat 2.5": the beat to three significant digits.
std::string barBeatText(const BarBeat& place);

// Counts bars along a merged timeline: 4/4 until the first time signature.
class BarCounter {
 public:
  explicit BarCounter(std::uint16_t division);

  // A time signature's data bytes (numerator, denominator as a power of two,
  // ...) at `tick`, no earlier than the last signature's. Its bars count on
  // from the last bar line before it, as the bar it falls in. Data too short,
  // a numerator of 0 or a denominator above 64 is ignored, as players do.
  void timeSignature(std::uint64_t tick, std::span<const std::uint8_t> data);

  // An event of the file at `tick`, as a walk along its timeline meets it,
  // no earlier than the last signature's: a time signature is counted as
  // above. Returns the signature when it was usable, and nothing for any
  // other event or a signature that is ignored.
  std::optional<TimeSignature> noteEvent(const MidiFile& file, const Event& e, std::uint64_t tick);

  // The place of `tick`, which is no earlier than the last signature's.
  BarBeat at(std::uint64_t tick) const;

  // The ticks of a bar under the signature in force.
  std::uint64_t barTicks() const { return beatTicks_ * numerator_; }

 private:
  std::uint64_t division_;
  std::uint64_t start_ = 0;     // tick where the current signature's counting starts
  std::uint64_t startBar_ = 0;  // bars before that tick
  std::uint64_t numerator_ = 4;
  std::uint64_t beatTicks_;
};

}  // namespace notepack
