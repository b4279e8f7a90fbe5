/*
 * Keeps one bar line and the number of bars before it, and places a tick by dividing its distance
 * from that line by the bar length. A usable time signature can move the line forward. Ticks must
 * therefore come no earlier than the line, as the unsigned subtraction would wrap.
 */
#include "bar_beat.hpp"

#include <algorithm>
#include <cstdio>

namespace notepack {

std::string barBeatText(const BarBeat& place) {
  char text[64];
  std::snprintf(text, sizeof text, "bar %llu, beat %.3g",
                static_cast<unsigned long long>(place.bar), place.beatValue());
  return text;
}

// A division of 0 counts as 1, which keeps the first bar length above zero.
BarCounter::BarCounter(std::uint16_t division)
    : division_(std::max<std::uint16_t>(division, 1)), beatTicks_(division_) {}

void BarCounter::timeSignature(std::uint64_t tick, std::span<const std::uint8_t> data) {
  const std::optional<TimeSignature> signature = usableTimeSignature(data);
  if (!signature) return;
  // Counting goes on from the last bar line before the signature.
  const std::uint64_t bars = (tick - start_) / barTicks();
  startBar_ += bars;
  // The start moves by old bar lengths, so the new numerator and beat are set after it. With
  // 288-tick bars from 1344, a signature at 1728 moves it to 1632.
  start_ += bars * barTicks();
  numerator_ = signature->numerator;
  // A whole note is four quarters; 2^d beats make a whole note.
  beatTicks_ = std::max<std::uint64_t>(1, division_ * 4 >> signature->denominatorPower);
}

std::optional<TimeSignature> BarCounter::noteEvent(const MidiFile& file, const Event& e,
                                                   std::uint64_t tick) {
  if (!e.isMeta(kMetaTimeSignature)) return std::nullopt;
  timeSignature(tick, file.bytesOf(e));
  return usableTimeSignature(file.bytesOf(e));
}

BarBeat BarCounter::at(std::uint64_t tick) const {
  const std::uint64_t since = tick - start_;
  const std::uint64_t bars = since / barTicks();
  const std::uint64_t inBar = since - bars * barTicks();
  return {startBar_ + bars + 1, inBar / beatTicks_ + 1, inBar % beatTicks_, beatTicks_};
}

}  // namespace notepack
