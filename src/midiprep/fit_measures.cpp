#include "fit_measures.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>

#include "delay.hpp"
#include "fit_sweep.hpp"

namespace notepack::midiprep {
namespace {

constexpr std::uint64_t kHeardUnits = (kHeardMs * 1000 + kUnitMicroseconds - 1) / kUnitMicroseconds;
constexpr std::uint64_t kClickUnits = (kClickMs * 1000 + kUnitMicroseconds - 1) / kUnitMicroseconds;

struct Judge {
  const std::vector<FitNote>& notes;
  const FitResult& fit;
  std::uint16_t drums;

  bool drum(const FitNote& n) const { return (drums >> (n.channel & 15) & 1u) != 0; }
  bool sounds(std::size_t n) const { return notes[n].endUnit > notes[n].startUnit; }
  bool heard(std::size_t n) const {
    const NoteOutcome& out = fit.outcomes[n];
    switch (out.fate) {
      case Fate::kKept:
        return true;
      case Fate::kShortened:
        return out.endUnit - notes[n].startUnit >= kHeardUnits;
      case Fate::kMerged:
        return out.mergedInto != n && heard(out.mergedInto);
      case Fate::kDropped:
        break;
    }
    return false;
  }
  // The end of what the result sounds of note n, or its onset if nothing.
  std::uint64_t writtenEnd(std::size_t n) const {
    const NoteOutcome& out = fit.outcomes[n];
    const bool written = out.fate == Fate::kKept || out.fate == Fate::kShortened;
    return written ? out.endUnit : notes[n].startUnit;
  }
};

// The time from `from` to `until` in which a pitched note of the input
// sounds, and in which the input's highest key also sounds in the result:
// the input's highest key steps down as its notes end.
void measureTop(SoundingKeys<std::uint64_t>& input, const SoundingKeys<std::uint64_t>& result,
                std::uint64_t from, std::uint64_t until, FitMeasures& measures) {
  for (std::uint64_t now = from; now < until;) {
    const int top = input.highest(now);
    if (top == SoundingKeys<std::uint64_t>::kNone) return;
    const std::uint64_t stop = std::min(input.endOf(top), until);
    measures.pitchedUnits += stop - now;
    const std::uint64_t heard = std::min(result.endOf(top), stop);
    if (heard > now) measures.topKeptUnits += heard - now;
    now = stop;
  }
}

// Every measure in one pass over the notes by onset, a driver unit at a
// time: the notes heard, the clicks, the chords of each channel, and the
// time of the highest key between one unit's onsets and the next.
void measureNotes(const Judge& judge, const OnsetOrder& order, FitMeasures& measures) {
  std::array<std::uint32_t, 16> count{};
  std::array<std::uint8_t, 16> top{};
  std::array<bool, 16> topHeard{};
  SoundingKeys<std::uint64_t> input, result;  // pitched keys, by the units where they end
  std::uint64_t now = 0;
  std::size_t begin = 0;
  while (begin < order.size()) {
    std::size_t end = begin;
    const std::uint64_t unit = judge.notes[order[begin]].startUnit;
    measureTop(input, result, now, unit, measures);
    now = unit;
    std::uint32_t channels = 0;  // a bit for each channel with a pitched note here
    for (; end < order.size() && judge.notes[order[end]].startUnit == unit; ++end) {
      const std::uint32_t n = order[end];
      const FitNote& note = judge.notes[n];
      if (!judge.sounds(n)) continue;
      const bool heard = judge.heard(n);
      const NoteOutcome& out = judge.fit.outcomes[n];
      if (out.fate == Fate::kShortened && out.endUnit - note.startUnit < kClickUnits)
        ++measures.clicks;
      if (judge.drum(note)) {
        ++measures.drumHits;
        measures.drumHitsKept += heard ? 1 : 0;
        continue;
      }
      ++measures.onsets;
      measures.onsetsKept += heard ? 1 : 0;
      input.add(note.key, note.endUnit);
      const std::uint64_t written = judge.writtenEnd(n);
      if (written > note.startUnit) result.add(note.key, written);
      const std::size_t channel = note.channel & 15;
      if ((channels >> channel & 1u) == 0) {
        channels |= 1u << channel;
        count[channel] = 0;
      }
      if (count[channel] == 0 || note.key > top[channel]) {
        top[channel] = note.key;
        topHeard[channel] = heard;
      } else if (note.key == top[channel]) {
        topHeard[channel] = topHeard[channel] || heard;
      }
      ++count[channel];
    }
    for (; channels != 0; channels &= channels - 1) {
      const auto channel = static_cast<std::size_t>(std::countr_zero(channels));
      if (count[channel] < 3) continue;
      ++measures.chords;
      if (!topHeard[channel]) ++measures.chordsLosingTop;
    }
    begin = end;
  }
  measureTop(input, result, now, std::numeric_limits<std::uint64_t>::max(), measures);
}

}  // namespace

FitMeasures measureFit(const std::vector<FitNote>& notes, const FitResult& fit,
                       const FitOptions& options) {
  const Judge judge{notes, fit, options.drumChannels};
  FitMeasures measures;
  const OnsetOrder order(notes);
  measureNotes(judge, order, measures);
  return measures;
}

}  // namespace notepack::midiprep
