#include "fit_measures.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <functional>
#include <limits>
#include <numeric>
#include <span>
#include <utility>

#include "buckets.hpp"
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

// The notes in onset order: the notes themselves when they come so, as the
// timeline numbers them, else through a sorted list of their indices.
class OnsetOrder {
 public:
  explicit OnsetOrder(const std::vector<FitNote>& notes) : size_(notes.size()) {
    // By instant, which orders the units too.
    const auto earlier = [&](std::uint32_t a, std::uint32_t b) {
      return notes[a].startAt < notes[b].startAt;
    };
    bool sorted = true;
    for (std::size_t n = 1; n < notes.size() && sorted; ++n)
      sorted = notes[n - 1].startAt <= notes[n].startAt;
    if (sorted) return;
    order_.resize(notes.size());
    std::iota(order_.begin(), order_.end(), 0u);
    std::stable_sort(order_.begin(), order_.end(), earlier);
  }
  std::size_t size() const { return size_; }
  std::uint32_t operator[](std::size_t k) const {
    return order_.empty() ? static_cast<std::uint32_t>(k) : order_[k];
  }

 private:
  std::size_t size_;
  std::vector<std::uint32_t> order_;  // empty when the notes come in order
};

// The notes heard, the clicks and the chords of each unit, a channel at a
// time, in one pass over the notes, which also counts in `endsAfter` the
// ends of the pitched notes that sound, in the input and in the result, by
// the instant after each (the list grows as needed). Returns the number of
// instants up to the last of those ends.
std::size_t countNotes(const Judge& j, const OnsetOrder& order, FitMeasures& m,
                       std::vector<std::uint32_t>& endsAfter) {
  const auto tally = [&](std::size_t at) {
    if (at >= endsAfter.size()) endsAfter.resize(std::max(at + 1, endsAfter.size() * 3 / 2));
    ++endsAfter[at];
  };
  std::array<std::uint32_t, 16> count{};
  std::array<std::uint8_t, 16> top{};
  std::array<bool, 16> topHeard{};
  std::size_t instants = 0;
  std::size_t begin = 0;
  while (begin < order.size()) {
    std::size_t end = begin;
    const std::uint64_t unit = j.notes[order[begin]].startUnit;
    std::uint32_t channels = 0;  // a bit for each channel with a pitched note here
    for (; end < order.size() && j.notes[order[end]].startUnit == unit; ++end) {
      const std::uint32_t n = order[end];
      const FitNote& x = j.notes[n];
      if (!j.sounds(n)) continue;
      const bool heard = j.heard(n);
      const NoteOutcome& out = j.fit.outcomes[n];
      if (out.fate == Fate::kShortened && out.endUnit - x.startUnit < kClickUnits) ++m.clicks;
      if (j.drum(x)) {
        ++m.drumHits;
        m.drumHitsKept += heard ? 1 : 0;
        continue;
      }
      ++m.onsets;
      m.onsetsKept += heard ? 1 : 0;
      instants = std::max<std::size_t>(instants, x.endAt + std::size_t{1});
      tally(x.endAt + std::size_t{1});
      const std::uint64_t written = j.writtenEnd(n);
      if (written != x.endUnit && written > x.startUnit)
        tally((out.fate == Fate::kShortened ? out.endAt : x.startAt) + std::size_t{1});
      const std::size_t c = x.channel & 15;
      if ((channels >> c & 1u) == 0) {
        channels |= 1u << c;
        count[c] = 0;
      }
      if (count[c] == 0 || x.key > top[c]) {
        top[c] = x.key;
        topHeard[c] = heard;
      } else if (x.key == top[c]) {
        topHeard[c] = topHeard[c] || heard;
      }
      ++count[c];
    }
    for (; channels != 0; channels &= channels - 1) {
      const auto c = static_cast<std::size_t>(std::countr_zero(channels));
      if (count[c] < 3) continue;
      ++m.chords;
      if (!topHeard[c]) ++m.chordsLosingTop;
    }
    begin = end;
  }
  return instants;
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
// swept over the instants. The ends are counted out by instant first (the
// counts made by countNotes, so that the notes are read once less), an
// entry per note (a bit for its copy in the result when the fit cut it),
// which spares a queue of ends and the comparisons it costs; units rise
// with instants, so the time between instants is read from any note there.
// `endsAfter` comes as countNotes left it.
void measureTop(const Judge& j, const OnsetOrder& order, std::size_t instants,
                std::vector<std::uint32_t> endsAfter, FitMeasures& m) {
  constexpr std::uint32_t kInputOnly = 1u << 31;  // a cut note's end in the input
  constexpr std::uint32_t kResultOnly = 1u << 30;
  constexpr std::uint32_t kNote = kResultOnly - 1;
  const auto pitched = [&](std::size_t n) { return !j.drum(j.notes[n]) && j.sounds(n); };
  const auto cut = [&](std::size_t n) { return j.writtenEnd(n) != j.notes[n].endUnit; };
  const auto resultEndAt = [&](std::size_t n) {
    const NoteOutcome& out = j.fit.outcomes[n];
    return out.fate == Fate::kShortened ? out.endAt : j.notes[n].startAt;
  };
  endsAfter.resize(instants + 1);  // what it grew past holds none
  Buckets<std::uint32_t> ends(std::move(endsAfter));
  ends.layOut();
  for (std::size_t n = 0; n < j.notes.size(); ++n) {
    if (!pitched(n)) continue;
    const auto note = static_cast<std::uint32_t>(n);
    if (!cut(n)) {
      ends.place(j.notes[n].endAt, note);
      continue;
    }
    ends.place(j.notes[n].endAt, note | kInputOnly);
    if (j.writtenEnd(n) > j.notes[n].startUnit) ends.place(resultEndAt(n), note | kResultOnly);
  }
  Keys input, result;
  std::uint64_t now = 0;
  std::size_t next = 0;
  const auto account = [&](std::uint64_t unit) {
    const int top = input.highest();
    if (top < 0) return;
    m.pitchedUnits += unit - now;
    if (result.has(top)) m.topKeptUnits += unit - now;
  };
  for (std::size_t at = 0; at < instants; ++at) {
    if (const std::span<const std::uint32_t> here = ends[at]; !here.empty()) {
      const std::uint32_t e = here.front();
      const std::size_t n = e & kNote;
      const std::uint64_t unit = e & kResultOnly ? j.writtenEnd(n) : j.notes[n].endUnit;
      account(unit);
      now = unit;
      for (const std::uint32_t x : here) {
        const std::uint8_t key = j.notes[x & kNote].key;
        if ((x & kResultOnly) == 0) input.remove(key);
        if ((x & kInputOnly) == 0) result.remove(key);
      }
    }
    while (next < order.size() && !pitched(order[next])) ++next;
    if (next == order.size() || j.notes[order[next]].startAt != at) continue;
    const std::uint64_t unit = j.notes[order[next]].startUnit;
    account(unit);
    now = unit;
    for (; next < order.size() && j.notes[order[next]].startAt == at; ++next) {
      const std::uint32_t n = order[next];
      if (!pitched(n)) continue;
      input.add(j.notes[n].key);
      if (j.writtenEnd(n) > j.notes[n].startUnit) result.add(j.notes[n].key);
    }
  }
}

}  // namespace

FitMeasures measureFit(const std::vector<FitNote>& notes, const FitResult& fit,
                       const FitOptions& options) {
  const Judge j{notes, fit, options.drumChannels};
  FitMeasures m;
  const OnsetOrder order(notes);
  std::vector<std::uint32_t> endsAfter;
  const std::size_t instants = countNotes(j, order, m, endsAfter);
  measureTop(j, order, instants, std::move(endsAfter), m);
  return m;
}

}  // namespace notepack::midiprep
