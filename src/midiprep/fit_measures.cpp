#include "fit_measures.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <functional>
#include <limits>
#include <numeric>
#include <queue>
#include <utility>

#include "delay.hpp"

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

std::vector<std::uint32_t> byOnset(const std::vector<FitNote>& notes) {
  std::vector<std::uint32_t> order(notes.size());
  std::iota(order.begin(), order.end(), 0u);
  const auto earlier = [&](std::uint32_t a, std::uint32_t b) {
    return notes[a].startUnit < notes[b].startUnit;
  };
  if (!std::is_sorted(order.begin(), order.end(), earlier))
    std::stable_sort(order.begin(), order.end(), earlier);
  return order;
}

// The chords of each unit, a channel at a time.
void countChords(const Judge& j, const std::vector<std::uint32_t>& order, FitMeasures& m) {
  std::array<std::uint32_t, 16> count{};
  std::array<std::uint8_t, 16> top{};
  std::array<bool, 16> topHeard{};
  std::size_t begin = 0;
  while (begin < order.size()) {
    std::size_t end = begin;
    const std::uint64_t unit = j.notes[order[begin]].startUnit;
    count.fill(0);
    for (; end < order.size() && j.notes[order[end]].startUnit == unit; ++end) {
      const std::uint32_t n = order[end];
      const FitNote& x = j.notes[n];
      if (j.drum(x) || !j.sounds(n)) continue;
      const std::size_t c = x.channel & 15;
      const bool heard = j.heard(n);
      if (count[c] == 0 || x.key > top[c]) {
        top[c] = x.key;
        topHeard[c] = heard;
      } else if (x.key == top[c]) {
        topHeard[c] = topHeard[c] || heard;
      }
      ++count[c];
    }
    for (std::size_t c = 0; c < 16; ++c) {
      if (count[c] < 3) continue;
      ++m.chords;
      if (!topHeard[c]) ++m.chordsLosingTop;
    }
    begin = end;
  }
}

// The sounding keys of a set of pitched notes, the highest found at once.
class Keys {
 public:
  void add(std::uint8_t key) {
    if (count_[key]++ == 0) bits_[key >> 6] |= std::uint64_t{1} << (key & 63);
  }
  void remove(std::uint8_t key) {
    if (--count_[key] == 0) bits_[key >> 6] &= ~(std::uint64_t{1} << (key & 63));
  }
  bool has(int key) const { return key >= 0 && count_[static_cast<std::size_t>(key)] > 0; }
  // The highest key sounding, or -1.
  int highest() const {
    if (bits_[1] != 0) return 127 - std::countl_zero(bits_[1]);
    if (bits_[0] != 0) return 63 - std::countl_zero(bits_[0]);
    return -1;
  }

 private:
  std::array<std::uint32_t, 128> count_{};
  std::array<std::uint64_t, 2> bits_{};
};

// The time in which the input's highest pitched key sounds in the result,
// swept over the onsets with the ends of the few notes sounding in queues.
void measureTop(const Judge& j, const std::vector<std::uint32_t>& order, FitMeasures& m) {
  constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();
  using Ends = std::priority_queue<std::uint64_t, std::vector<std::uint64_t>, std::greater<>>;
  Ends inputEnds, resultEnds;  // the end unit above the key
  Keys input, result;
  std::uint64_t now = 0;
  std::size_t next = 0;
  const auto pitched = [&](std::uint32_t n) { return !j.drum(j.notes[n]) && j.sounds(n); };
  while (true) {
    while (next < order.size() && !pitched(order[next])) ++next;
    std::uint64_t t = next < order.size() ? j.notes[order[next]].startUnit : kNever;
    if (!inputEnds.empty()) t = std::min(t, inputEnds.top() >> 8);
    if (!resultEnds.empty()) t = std::min(t, resultEnds.top() >> 8);
    if (t == kNever) break;
    const int top = input.highest();
    if (top >= 0) {
      m.pitchedUnits += t - now;
      if (result.has(top)) m.topKeptUnits += t - now;
    }
    now = t;
    for (auto [ends, keys] : {std::pair{&inputEnds, &input}, std::pair{&resultEnds, &result}}) {
      for (; !ends->empty() && ends->top() >> 8 == t; ends->pop())
        keys->remove(static_cast<std::uint8_t>(ends->top() & 0xFF));
    }
    for (; next < order.size() && j.notes[order[next]].startUnit == t; ++next) {
      const std::uint32_t n = order[next];
      if (!pitched(n)) continue;
      const FitNote& x = j.notes[n];
      input.add(x.key);
      inputEnds.push(x.endUnit << 8 | x.key);
      const std::uint64_t end = j.writtenEnd(n);
      if (end > t) {
        result.add(x.key);
        resultEnds.push(end << 8 | x.key);
      }
    }
  }
}

}  // namespace

FitMeasures measureFit(const std::vector<FitNote>& notes, const FitResult& fit,
                       const FitOptions& options) {
  const Judge j{notes, fit, options.drumChannels};
  FitMeasures m;
  for (std::size_t n = 0; n < notes.size(); ++n) {
    if (!j.sounds(n)) continue;
    const bool heard = j.heard(n);
    if (j.drum(notes[n])) {
      ++m.drumHits;
      m.drumHitsKept += heard ? 1 : 0;
    } else {
      ++m.onsets;
      m.onsetsKept += heard ? 1 : 0;
    }
    const NoteOutcome& out = fit.outcomes[n];
    if (out.fate == Fate::kShortened && out.endUnit - notes[n].startUnit < kClickUnits) ++m.clicks;
  }
  const std::vector<std::uint32_t> order = byOnset(notes);
  countChords(j, order, m);
  measureTop(j, order, m);
  return m;
}

}  // namespace notepack::midiprep
