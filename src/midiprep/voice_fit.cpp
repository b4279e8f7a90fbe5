#include "voice_fit.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <functional>
#include <limits>
#include <numeric>
#include <queue>
#include <tuple>

#include "delay.hpp"

namespace notepack::midiprep {
namespace {

constexpr std::uint32_t kForever = std::numeric_limits<std::uint32_t>::max();

enum class Line : std::uint8_t { kNone, kTop, kBass };

// What the line analysis of the input says of one note.
struct Protection {
  Line line = Line::kNone;
  std::uint32_t untilGroup = 0;  // protected in the groups before this one
  std::uint32_t untilAt = 0;     // the instant where its protection ends
};

// The notes starting in one driver unit, as a range of the start order.
struct Group {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
};

bool isDrum(const FitNote& n, const FitOptions& options) {
  return (options.drumChannels >> n.channel & 1u) != 0;
}

// The converter's peak over notes that end at `endOf(i)`, or are left out
// where that is 0 (no written note ends at instant 0). The ends are asked
// for, not listed, so that no list of them is made for the purpose.
template <typename EndOf>
int peakOfEnds(const std::vector<FitNote>& notes, const EndOf& endOf) {
  std::uint32_t last = 0;
  for (std::size_t i = 0; i < notes.size(); ++i) last = std::max(last, endOf(i));
  std::vector<std::int32_t> change(std::size_t{last} + 1, 0);  // ons minus offs per instant
  std::vector<std::uint8_t> ons(std::size_t{last} + 1, 0);     // whether any note starts there
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const std::uint32_t end = endOf(i);
    if (end == 0) continue;
    ons[notes[i].startAt] = 1;
    ++change[notes[i].startAt];
    --change[end];
  }
  // Within an instant the offs come first, so the count is highest after
  // its last note-on: the count before it, less its offs, plus its ons.
  int peak = 0;
  std::int64_t count = 0;
  for (std::size_t at = 0; at <= last; ++at) {
    count += change[at];
    if (ons[at] > 0) peak = std::max(peak, static_cast<int>(count));
  }
  return peak;
}

// Note indices by onset; the input order breaks ties.
std::vector<std::uint32_t> startOrder(const std::vector<FitNote>& notes) {
  std::vector<std::uint32_t> order(notes.size());
  std::iota(order.begin(), order.end(), 0u);
  const auto earlier = [&](std::uint32_t a, std::uint32_t b) {
    return notes[a].startAt < notes[b].startAt;
  };
  if (!std::is_sorted(order.begin(), order.end(), earlier))
    std::stable_sort(order.begin(), order.end(), earlier);
  return order;
}

std::vector<Group> groupsOf(const std::vector<FitNote>& notes,
                            const std::vector<std::uint32_t>& order) {
  std::vector<Group> groups;
  // Room for a group per note: the pages of what stays unused are never
  // touched, and the list never grows through copies of itself.
  groups.reserve(order.size());
  for (std::uint32_t i = 0; i < order.size();) {
    std::uint32_t j = i + 1;
    while (j < order.size() && notes[order[j]].startUnit == notes[order[i]].startUnit) ++j;
    groups.push_back({i, j});
    i = j;
  }
  return groups;
}

// Merges the unisons of each group: of the pitched notes of one key, the
// longest sounds, ties to the lower channel and then the earlier note.
void mergeUnisons(const std::vector<FitNote>& notes, const std::vector<std::uint32_t>& order,
                  const std::vector<Group>& groups, const FitOptions& options,
                  std::vector<NoteOutcome>& outcomes) {
  std::vector<std::uint32_t> pitched;
  for (const Group& g : groups) {
    if (g.end - g.begin < 2) continue;
    pitched.clear();
    for (std::size_t k = g.begin; k < g.end; ++k) {
      const std::uint32_t n = order[k];
      if (!isDrum(notes[n], options) && outcomes[n].fate == Fate::kKept) pitched.push_back(n);
    }
    const auto better = [&](std::uint32_t a, std::uint32_t b) {
      const FitNote& x = notes[a];
      const FitNote& y = notes[b];
      if (x.key != y.key) return x.key < y.key;
      if (x.endUnit - x.startUnit != y.endUnit - y.startUnit)
        return x.endUnit - x.startUnit > y.endUnit - y.startUnit;
      if (x.channel != y.channel) return x.channel < y.channel;
      return std::tie(x.startAt, a) < std::tie(y.startAt, b);
    };
    std::sort(pitched.begin(), pitched.end(), better);
    for (std::size_t k = 1; k < pitched.size(); ++k) {
      const std::uint32_t first = pitched[k - 1];
      if (notes[pitched[k]].key != notes[first].key) continue;
      // Sorted best first within a key: the kept one is the first of its run.
      std::uint32_t keeper = first;
      while (outcomes[keeper].fate == Fate::kMerged) keeper = outcomes[keeper].mergedInto;
      NoteOutcome& merged = outcomes[pitched[k]];
      merged.fate = Fate::kMerged;
      merged.mergedInto = keeper;
      merged.decidedAt = notes[pitched[k]].startAt;
    }
  }
}

// Finds the top and bass line of the input, merged notes left out: which
// notes belong to them and until which group each is protected.
std::vector<Protection> findLines(const std::vector<FitNote>& notes,
                                  const std::vector<std::uint32_t>& order,
                                  const std::vector<Group>& groups, const FitOptions& options,
                                  const std::vector<NoteOutcome>& outcomes) {
  std::vector<Protection> lines(notes.size());
  std::array<std::uint32_t, 128> sounding{};  // pitched notes per key
  std::array<std::uint64_t, 2> keys{};        // a bit for each key sounding
  std::size_t total = 0;
  // The end instant and key of each note sounding, as one number (the end
  // instant above): the order of notes ending together does not matter, and
  // the key at hand spares a look-up of the note.
  std::priority_queue<std::uint64_t, std::vector<std::uint64_t>, std::greater<>> endings;
  std::uint32_t top = kForever;
  std::uint32_t bass = kForever;

  const auto release = [&](std::uint32_t note, std::uint32_t group, std::uint32_t at) {
    if (note == kForever || notes[note].endAt <= at) return;
    lines[note].untilGroup = group;
    lines[note].untilAt = at;
  };
  for (std::uint32_t g = 0; g < groups.size(); ++g) {
    const std::uint32_t at = notes[order[groups[g].begin]].startAt;
    while (!endings.empty() && endings.top() >> 32 <= at) {
      const auto key = static_cast<std::uint8_t>(endings.top());
      if (--sounding[key] == 0) keys[key >> 6] &= ~(std::uint64_t{1} << (key & 63));
      --total;
      endings.pop();
    }
    int highest = -1;
    int lowest = 128;
    if (total > 0) {
      highest = keys[1] != 0 ? 127 - std::countl_zero(keys[1]) : 63 - std::countl_zero(keys[0]);
      lowest = keys[0] != 0 ? std::countr_zero(keys[0]) : 64 + std::countr_zero(keys[1]);
    }
    std::uint32_t newTop = kForever;
    std::uint32_t newBass = kForever;
    std::size_t newcomers = 0;
    for (std::size_t k = groups[g].begin; k < groups[g].end; ++k) {
      const std::uint32_t n = order[k];
      if (outcomes[n].fate != Fate::kKept || isDrum(notes[n], options)) continue;
      ++newcomers;
      if (newTop == kForever || notes[n].key > notes[newTop].key) newTop = n;
      if (newBass == kForever || notes[n].key < notes[newBass].key) newBass = n;
    }
    if (newcomers > 0 && notes[newTop].key >= highest) {
      release(top, g, at);
      top = newTop;
      lines[top] = {Line::kTop, kForever, notes[top].endAt};
    }
    if (options.voices > 1 && total + newcomers >= 2 && newcomers > 0 && newBass != top &&
        notes[newBass].key <= lowest) {
      release(bass, g, at);
      bass = newBass;
      lines[bass] = {Line::kBass, kForever, notes[bass].endAt};
    }
    for (std::size_t k = groups[g].begin; k < groups[g].end; ++k) {
      const std::uint32_t n = order[k];
      if (outcomes[n].fate != Fate::kKept || isDrum(notes[n], options)) continue;
      const std::uint8_t key = notes[n].key;
      if (sounding[key]++ == 0) keys[key >> 6] |= std::uint64_t{1} << (key & 63);
      ++total;
      endings.push(std::uint64_t{notes[n].endAt} << 32 | key);
    }
  }
  return lines;
}

// The rank of a note when a voice is needed in the group at `unit`: the
// smaller gives way first.
class GiveWay {
 public:
  GiveWay(const std::vector<FitNote>& notes, const FitOptions& options) : notes_(notes) {
    std::array<std::uint32_t, 16> priority{};
    for (std::size_t i = 0; i < options.priority.size(); ++i) {
      const int channel = options.priority[i];
      if (channel >= 0 && channel < 16 && priority[channel] == 0)
        priority[channel] = static_cast<std::uint32_t>(options.priority.size() - i);
    }
    for (std::size_t c = 0; c < 16; ++c) {
      const bool pitched = (options.drumChannels >> c & 1u) == 0;
      standing_[c] = std::uint64_t{pitched} << 32 | priority[c];
    }
  }

  bool before(std::uint32_t a, std::uint32_t b, std::uint64_t unit) const {
    const FitNote& x = notes_[a];
    const FitNote& y = notes_[b];
    if (standing_[x.channel] != standing_[y.channel])
      return standing_[x.channel] < standing_[y.channel];
    const std::uint64_t leftX = x.endUnit - unit;
    const std::uint64_t leftY = y.endUnit - unit;
    if (leftX != leftY) return leftX < leftY;
    if (x.channel != y.channel) return x.channel > y.channel;
    if (x.key != y.key) return x.key > y.key;
    return std::tie(x.startAt, a) > std::tie(y.startAt, b);
  }

 private:
  const std::vector<FitNote>& notes_;
  // Per channel, what counts before the time left: drums give way before
  // pitched notes, then a lower priority before a higher; one number each,
  // so that a comparison reads it once.
  std::array<std::uint64_t, 16> standing_{};
};

// The sweep over the groups that decides the fate of every note.
void decide(const std::vector<FitNote>& notes, const std::vector<std::uint32_t>& order,
            const std::vector<Group>& groups, const FitOptions& options,
            const std::vector<Protection>& lines, std::vector<NoteOutcome>& outcomes) {
  const auto voices = static_cast<std::size_t>(std::max(1, options.voices));
  const GiveWay rank(notes, options);
  std::vector<std::uint32_t> sounding;  // kept notes not yet ended
  std::vector<std::uint32_t> newcomers, candidates, yielding, starts;
  for (std::uint32_t g = 0; g < groups.size(); ++g) {
    const std::uint32_t first = notes[order[groups[g].begin]].startAt;
    const std::uint64_t unit = notes[order[groups[g].begin]].startUnit;
    std::erase_if(sounding, [&](std::uint32_t n) { return notes[n].endAt <= first; });
    newcomers.clear();
    for (std::size_t k = groups[g].begin; k < groups[g].end; ++k) {
      if (outcomes[order[k]].fate == Fate::kKept) newcomers.push_back(order[k]);
    }
    const std::size_t count = sounding.size() + newcomers.size();
    if (count <= voices) {
      sounding.insert(sounding.end(), newcomers.begin(), newcomers.end());
      continue;
    }
    // The whole chord and everything sounding compete at once; the notes
    // ending inside this driver unit count as sounding, which keeps every
    // instant of the unit within the limit.
    const auto isProtected = [&](std::uint32_t n) { return lines[n].untilGroup > g; };
    candidates.clear();
    for (std::uint32_t n : sounding)
      if (!isProtected(n)) candidates.push_back(n);
    for (std::uint32_t n : newcomers)
      if (!isProtected(n)) candidates.push_back(n);
    const std::size_t need = count - voices;
    std::partial_sort(candidates.begin(), candidates.begin() + std::min(need, candidates.size()),
                      candidates.end(),
                      [&](std::uint32_t a, std::uint32_t b) { return rank.before(a, b, unit); });
    yielding.clear();
    for (std::size_t k = 0; k < need && k < candidates.size(); ++k) {
      const std::uint32_t n = candidates[k];
      if (notes[n].startUnit == unit) {
        outcomes[n].fate = Fate::kDropped;
        outcomes[n].decidedAt = notes[n].startAt;
      } else {
        yielding.push_back(n);
      }
    }
    std::erase_if(newcomers, [&](std::uint32_t n) { return outcomes[n].fate == Fate::kDropped; });
    // Each note that yields ends at the first instant of the unit where the
    // count would pass the limit, before that instant's note-ons; one that
    // ends by itself first is left whole.
    starts.clear();
    for (std::uint32_t n : newcomers) starts.push_back(notes[n].startAt);
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    std::size_t next = 0;
    for (std::uint32_t at : starts) {
      std::size_t now = 0;
      for (std::uint32_t n : sounding)
        if (outcomes[n].fate == Fate::kKept && notes[n].endAt > at) ++now;
      for (std::uint32_t n : newcomers)
        if (notes[n].startAt <= at) ++now;
      for (; now > voices && next < yielding.size(); ++next) {
        const std::uint32_t n = yielding[next];
        if (notes[n].endAt <= at) continue;
        NoteOutcome& out = outcomes[n];
        out.decidedAt = at;
        const std::uint64_t keptMs = (unit - notes[n].startUnit) * kUnitMicroseconds / 1000;
        // A note of the top or bass line is never dropped, however short
        // its time at the top was.
        if (lines[n].line == Line::kNone &&
            keptMs < static_cast<std::uint64_t>(std::max(0, options.minNoteMs))) {
          out.fate = Fate::kDropped;
        } else {
          out.fate = Fate::kShortened;
          out.endAt = at;
          out.endUnit = unit;
        }
        --now;
      }
    }
    std::erase_if(sounding, [&](std::uint32_t n) { return outcomes[n].fate != Fate::kKept; });
    sounding.insert(sounding.end(), newcomers.begin(), newcomers.end());
  }
}

// The units where the notes not merged end, in ascending order.
std::vector<std::uint64_t> endUnitsInOrder(const std::vector<FitNote>& notes,
                                           const std::vector<NoteOutcome>& outcomes) {
  // Counted out by the instant of each end: units rise with positions, so
  // the ends come out in order of units at the cost of two passes, where a
  // sort of them would cost a great many comparisons.
  std::uint32_t last = 0;
  for (const FitNote& note : notes) last = std::max(last, note.endAt);
  std::vector<std::uint32_t> firstOf(std::size_t{last} + 2, 0);  // per instant, in `ends`
  for (std::size_t i = 0; i < notes.size(); ++i)
    if (outcomes[i].fate != Fate::kMerged) ++firstOf[std::size_t{notes[i].endAt} + 1];
  for (std::size_t k = 1; k < firstOf.size(); ++k) firstOf[k] += firstOf[k - 1];
  std::vector<std::uint64_t> ends(firstOf.back());
  for (std::size_t i = 0; i < notes.size(); ++i)
    if (outcomes[i].fate != Fate::kMerged) ends[firstOf[notes[i].endAt]++] = notes[i].endUnit;
  // Notes that break the promise of rising units still get their ends
  // in order, the slow way.
  if (!std::is_sorted(ends.begin(), ends.end())) std::sort(ends.begin(), ends.end());
  return ends;
}

// The integral over time of min(voices, notes sounding), in driver units.
std::uint64_t boundOf(const std::vector<FitNote>& notes, const std::vector<std::uint32_t>& order,
                      const std::vector<NoteOutcome>& outcomes, std::uint64_t voices) {
  const std::vector<std::uint64_t> ends = endUnitsInOrder(notes, outcomes);
  std::uint64_t bound = 0, count = 0, now = 0;
  std::size_t s = 0, e = 0;
  while (e < ends.size()) {
    while (s < order.size() && outcomes[order[s]].fate == Fate::kMerged) ++s;
    const std::uint64_t t =
        s < order.size() ? std::min(notes[order[s]].startUnit, ends[e]) : ends[e];
    bound += std::min(voices, count) * (t - now);
    now = t;
    if (s < order.size() && notes[order[s]].startUnit == t) {
      ++count;
      ++s;
    } else {
      --count;
      ++e;
    }
  }
  return bound;
}

void gatherFigures(const std::vector<FitNote>& notes, const std::vector<std::uint32_t>& order,
                   const std::vector<Protection>& lines, const FitOptions& options,
                   FitResult& result) {
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const NoteOutcome& out = result.outcomes[i];
    result.count(notes[i], out);
    if (out.fate == Fate::kMerged) continue;
    const bool whole =
        out.fate == Fate::kKept || (out.fate == Fate::kShortened && out.endAt >= lines[i].untilAt);
    if (lines[i].line == Line::kTop) {
      ++result.topLine;
      if (whole) ++result.topLineKept;
    } else if (lines[i].line == Line::kBass) {
      ++result.bassLine;
      if (whole) ++result.bassLineKept;
    }
  }
  result.peakAfter = peakOfEnds(notes, [&](std::size_t i) {
    const Fate fate = result.outcomes[i].fate;
    return fate == Fate::kKept || fate == Fate::kShortened ? result.outcomes[i].endAt : 0;
  });
  result.boundUnits =
      boundOf(notes, order, result.outcomes, static_cast<std::uint64_t>(options.voices));
}

}  // namespace

void FateCounts::count(const FitNote& note, const NoteOutcome& outcome) {
  const std::uint64_t length = note.endUnit - note.startUnit;
  switch (outcome.fate) {
    case Fate::kKept:
      ++kept;
      keptUnits += length;
      break;
    case Fate::kShortened:
      ++shortened;
      keptUnits += outcome.endUnit - note.startUnit;
      break;
    case Fate::kDropped:
      ++dropped;
      break;
    case Fate::kMerged:
      ++merged;
      return;
  }
  soundingUnits += length;
}

int peakOf(const std::vector<FitNote>& notes) {
  return peakOfEnds(notes, [&](std::size_t i) { return notes[i].endAt; });
}

FitResult fitVoices(const std::vector<FitNote>& notes, const FitOptions& options) {
  FitResult result;
  result.outcomes.resize(notes.size());
  for (std::size_t i = 0; i < notes.size(); ++i) {
    result.outcomes[i].endAt = notes[i].endAt;
    result.outcomes[i].endUnit = notes[i].endUnit;
  }
  result.peakBefore = peakOf(notes);
  result.changed = result.peakBefore > options.voices;
  const std::vector<std::uint32_t> order = startOrder(notes);
  const std::vector<Group> groups = groupsOf(notes, order);
  if (result.changed) {
    // A note that starts and ends in one driver unit does not sound in the
    // driver, yet takes a voice where it stands: it goes first.
    for (std::size_t i = 0; i < notes.size(); ++i) {
      if (notes[i].startUnit == notes[i].endUnit) {
        result.outcomes[i].fate = Fate::kDropped;
        result.outcomes[i].decidedAt = notes[i].startAt;
      }
    }
    mergeUnisons(notes, order, groups, options, result.outcomes);
  }
  const std::vector<Protection> lines = findLines(notes, order, groups, options, result.outcomes);
  if (result.changed) decide(notes, order, groups, options, lines, result.outcomes);
  gatherFigures(notes, order, lines, options, result);
  return result;
}

}  // namespace notepack::midiprep
