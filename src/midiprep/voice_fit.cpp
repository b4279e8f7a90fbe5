#include "voice_fit.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <tuple>
#include <utility>

#include "buckets.hpp"
#include "delay.hpp"
#include "fit_sweep.hpp"

namespace notepack::midiprep {
namespace {

constexpr std::uint32_t kForever = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t kNoNote = std::numeric_limits<std::uint32_t>::max();

// The loss of sound weighs in microseconds, doubled: sound within this long
// of a note's onset counts twice what sound after it does.
constexpr std::uint64_t kFullWeightUnits = 300'000 / kUnitMicroseconds;
// What losing a pitched note's onset costs beyond its sound, 100 ms at full
// weight.
constexpr std::uint64_t kOnsetLoss = 2 * 100'000;
// A doubling begins at most this many driver units after the note it doubles.
constexpr std::uint64_t kDoublingUnits = 30'000 / kUnitMicroseconds;

enum class Line : std::uint8_t { kNone, kTop, kBass };

// What the analysis of the input says of one note: 8 bytes, a million of
// them held through the sweep. Its protection ends at the first instant of
// the group `untilGroup`, or at its own end.
struct Protection {
  Line line = Line::kNone;
  std::uint8_t inner = 0;        // an inner note of a chord, for the rule by loss
  std::uint32_t untilGroup = 0;  // protected in the groups before this one
};

// What the rule by loss knows of each note before the sweep, beside its
// protection.
struct Traits {
  std::vector<std::uint32_t> doubles;  // per note: the note it doubles, or kNoNote
};

// The notes starting in one driver unit, as a range of the start order.
struct Group {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
};

// The groups in onset order, each held as where it begins (4 bytes a
// group, of which there may be one a note): a group ends where the next
// begins.
class Groups {
 public:
  void reserve(std::size_t groups) { begins_.reserve(groups + 1); }
  // The next group begins at `begin`; `end` is where it ends, for the last.
  void add(std::uint32_t begin, std::uint32_t end) {
    if (begins_.empty()) begins_.push_back(begin);
    begins_.push_back(end);
  }
  std::size_t size() const { return begins_.empty() ? 0 : begins_.size() - 1; }
  Group operator[](std::size_t g) const { return {begins_[g], begins_[g + 1]}; }

 private:
  std::vector<std::uint32_t> begins_;  // and the end of the last
};

bool isDrum(const FitNote& n, const FitOptions& options) {
  return (options.drumChannels >> n.channel & 1u) != 0;
}

bool written(const NoteOutcome& outcome) {
  return outcome.fate == Fate::kKept || outcome.fate == Fate::kShortened;
}

// Per channel, its standing in --priority: the larger ranks higher, 0 for
// the unlisted.
std::array<std::uint32_t, 16> priorityRanks(const FitOptions& options) {
  std::array<std::uint32_t, 16> priority{};
  // 16 for the first channel listed, down to 1: five bits at most.
  std::uint32_t next = 16;
  for (const int channel : options.priority) {
    if (channel >= 0 && channel < 16 && priority[channel] == 0) priority[channel] = next--;
  }
  return priority;
}

// The converter's peak over notes that end at `endOf(i)`, or are left out
// where that is 0 (no written note ends at instant 0). The ends are asked
// for, not listed, so that no list of them is made for the purpose.
template <typename EndOf>
int peakOfEnds(const std::vector<FitNote>& notes, const EndOf& endOf) {
  std::uint32_t last = 0;
  for (std::size_t i = 0; i < notes.size(); ++i) last = std::max(last, endOf(i));
  std::vector<std::int32_t> change(std::size_t{last} + 1, 0);  // ons minus offs per instant
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const std::uint32_t end = endOf(i);
    if (end == 0) continue;
    ++change[notes[i].startAt];
    --change[end];
  }
  // Within an instant the offs come first, so the count is highest after
  // its last note-on: the count after the whole instant. After an instant
  // with no note-on the count is no higher than before it, so the highest
  // count after any instant is the peak.
  int peak = 0;
  std::int64_t count = 0;
  for (const std::int32_t c : change) {
    count += c;
    peak = std::max(peak, static_cast<int>(count));
  }
  return peak;
}

Groups groupsOf(const std::vector<FitNote>& notes, const OnsetOrder& order) {
  Groups groups;
  // Room for a group per note: the pages of what stays unused are never
  // touched, and the list never grows through copies of itself.
  groups.reserve(order.size());
  for (std::uint32_t i = 0; i < order.size();) {
    std::uint32_t j = i + 1;
    while (j < order.size() && notes[order[j]].startUnit == notes[order[i]].startUnit) ++j;
    groups.add(i, j);
    i = j;
  }
  return groups;
}

// Merges the unisons of each group: of the pitched notes of one key, the
// one of the channel ranked first (under the rule by loss) sounds, then the
// longest, ties to the lower channel and then the earlier note.
void mergeUnisons(const std::vector<FitNote>& notes, const OnsetOrder& order, const Groups& groups,
                  const FitOptions& options, std::vector<NoteOutcome>& outcomes) {
  std::array<std::uint32_t, 16> priority{};
  if (options.rule == GiveWayRule::kLoss) priority = priorityRanks(options);
  std::vector<std::uint32_t> pitched;
  for (std::size_t at = 0; at < groups.size(); ++at) {
    const Group g = groups[at];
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
      if (priority[x.channel] != priority[y.channel])
        return priority[x.channel] > priority[y.channel];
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
      merged.reason = Reason::kUnison;
    }
  }
}

// Finds the top and bass line of the input, merged notes left out: which
// notes belong to them and until which group each is protected.
std::vector<Protection> findLines(const std::vector<FitNote>& notes, const OnsetOrder& order,
                                  const Groups& groups, const FitOptions& options,
                                  const std::vector<NoteOutcome>& outcomes) {
  std::vector<Protection> lines(notes.size());
  SoundingKeys<std::uint32_t> sounding;  // by the instants where the notes end
  std::uint32_t top = kForever;
  std::uint32_t bass = kForever;

  const auto release = [&](std::uint32_t note, std::uint32_t group, std::uint32_t at) {
    if (note == kForever || notes[note].endAt <= at) return;
    lines[note].untilGroup = group;
  };
  const auto counts = [&](std::uint32_t n) {
    return outcomes[n].fate == Fate::kKept && !isDrum(notes[n], options);
  };
  for (std::uint32_t g = 0; g < groups.size(); ++g) {
    const std::uint32_t at = notes[order[groups[g].begin]].startAt;
    const int highest = sounding.highest(at);
    int lowest = sounding.lowest(at);
    if (lowest == SoundingKeys<std::uint32_t>::kNone) lowest = 128;
    std::uint32_t newTop = kForever;
    std::uint32_t newBass = kForever;
    std::size_t newcomers = 0;
    for (std::size_t k = groups[g].begin; k < groups[g].end; ++k) {
      const std::uint32_t n = order[k];
      if (!counts(n)) continue;
      ++newcomers;
      if (newTop == kForever || notes[n].key > notes[newTop].key) newTop = n;
      if (newBass == kForever || notes[n].key < notes[newBass].key) newBass = n;
    }
    if (newcomers == 0) continue;
    if (notes[newTop].key >= highest) {
      release(top, g, at);
      top = newTop;
      lines[top] = {Line::kTop, 0, kForever};
    }
    // The bass line needs two notes sounding: the newcomer and another.
    const bool another = newcomers >= 2 || highest != SoundingKeys<std::uint32_t>::kNone;
    if (options.voices > 1 && another && newBass != top && notes[newBass].key <= lowest) {
      release(bass, g, at);
      bass = newBass;
      lines[bass] = {Line::kBass, 0, kForever};
    }
    for (std::size_t k = groups[g].begin; k < groups[g].end; ++k) {
      const std::uint32_t n = order[k];
      if (counts(n)) sounding.add(notes[n].key, notes[n].endAt);
    }
  }
  return lines;
}

// Under the rule by loss a line note is protected only if it stays the line
// for the minimum length: a note that is the highest for a few milliseconds
// would otherwise push out a long note and leave its voice idle.
void protectOnlyLongLines(const std::vector<FitNote>& notes, const OnsetOrder& order,
                          const Groups& groups, const FitOptions& options,
                          std::vector<Protection>& lines) {
  const auto least = static_cast<std::uint64_t>(std::max(0, options.minNoteMs)) * 1000;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    Protection& protection = lines[i];
    if (protection.line == Line::kNone) continue;
    // Protected to its end, or up to the unit of the group that ends it.
    const std::uint64_t until = protection.untilGroup < groups.size()
                                    ? notes[order[groups[protection.untilGroup].begin]].startUnit
                                    : notes[i].endUnit;
    if ((until - notes[i].startUnit) * kUnitMicroseconds < least) protection = {};
  }
}

// The inner notes of chords, and the doublings: a pitched note whose key
// sounds on another channel from at most kDoublingUnits before it.
Traits traitsOf(const std::vector<FitNote>& notes, const OnsetOrder& order, const Groups& groups,
                const FitOptions& options, const std::vector<NoteOutcome>& outcomes,
                std::vector<Protection>& lines) {
  Traits traits;
  traits.doubles.assign(notes.size(), kNoNote);
  // Per key, its latest note, and the latest of another channel than that
  // one's: the note a newcomer may double is one of the two.
  std::array<std::uint32_t, 128> latest, other;
  latest.fill(kNoNote);
  other.fill(kNoNote);
  std::array<std::uint8_t, 16> count{}, lowest{}, highest{};
  const auto counts = [&](std::uint32_t n) {
    return outcomes[n].fate == Fate::kKept && !isDrum(notes[n], options);
  };
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const Group group = groups[g];
    count.fill(0);
    for (std::size_t k = group.begin; k < group.end; ++k) {
      const std::uint32_t n = order[k];
      if (!counts(n)) continue;
      const FitNote& note = notes[n];
      const std::uint8_t channel = note.channel & 15;
      lowest[channel] = count[channel] == 0 ? note.key : std::min(lowest[channel], note.key);
      highest[channel] = count[channel] == 0 ? note.key : std::max(highest[channel], note.key);
      count[channel] = static_cast<std::uint8_t>(std::min(count[channel] + 1, 3));
      std::uint32_t partner = latest[note.key];
      if (partner != kNoNote && notes[partner].channel == note.channel) partner = other[note.key];
      if (partner != kNoNote && notes[partner].endAt > note.startAt &&
          note.startUnit - notes[partner].startUnit <= kDoublingUnits)
        traits.doubles[n] = partner;
    }
    for (std::size_t k = group.begin; k < group.end; ++k) {
      const std::uint32_t n = order[k];
      if (!counts(n)) continue;
      const FitNote& note = notes[n];
      const std::uint8_t channel = note.channel & 15;
      const bool inner =
          count[channel] >= 3 && note.key != lowest[channel] && note.key != highest[channel];
      lines[n].inner = inner ? 1 : 0;
      const std::uint32_t before = latest[note.key];
      if (before != kNoNote && notes[before].channel != note.channel) other[note.key] = before;
      latest[note.key] = n;
    }
  }
  return traits;
}

// The order in which the notes give way when a voice is needed in the
// group at `unit`: a key per note, the least first.
// The parts are packed into two numbers, so that most comparisons are one.
struct YieldKey {
  std::uint64_t first = 0;   // the standing (6 bits) above what giving way costs
  std::uint64_t second = 0;  // the tie (32 bits) above the onset, the later less
  std::uint32_t note = 0;    // of equal onsets, the later note first
  std::uint32_t slot = 0;    // where the sweep holds the note; no part of the order

  // Set in place, a part at a time: a key made aside and copied had its
  // halves written in pieces and read back whole, which stalled each copy.
  void set(std::uint64_t standing, std::uint64_t loss, std::uint32_t tie, std::uint32_t startAt,
           std::uint32_t n, std::uint32_t where) {
    first = standing << 56 | std::min(loss, kLossMask);
    second = std::uint64_t{tie} << 32 | (kForever - startAt);
    note = n;
    slot = where;
  }

  bool operator<(const YieldKey& o) const {
    if (first != o.first) return first < o.first;
    if (second != o.second) return second < o.second;
    return note > o.note;
  }

 private:
  static constexpr std::uint64_t kLossMask = (std::uint64_t{1} << 56) - 1;
};

// A note in play, with what ranking it asks for at hand: the sweep ranks
// the notes sounding again at every crowded unit, and reads them here, a
// few in a row, rather than from the lists of all notes.
struct Live {
  std::uint64_t startUnit = 0;
  std::uint64_t endUnit = 0;
  std::uint64_t standing = 0;  // its channel's, as the rule reads it
  std::uint32_t tie = 0;       // what decides on equal standing and loss
  std::uint32_t note = 0;
  std::uint32_t startAt = 0;
  std::uint32_t endAt = 0;
  std::uint32_t untilGroup = 0;  // protected in the groups before this one
  bool drum = false;
  bool mayDouble = false;  // it doubles a note of another channel
  bool ofLine = false;     // a note of the top or bass line
  bool kept = true;        // false once it gave way
};

class GiveWay {
 public:
  GiveWay(const std::vector<FitNote>& notes, const FitOptions& options, const Traits& traits,
          const std::vector<Protection>& lines, const std::vector<NoteOutcome>& outcomes)
      : notes_(notes), options_(options), traits_(traits), lines_(lines), outcomes_(outcomes) {
    const std::array<std::uint32_t, 16> priority = priorityRanks(options);
    for (std::size_t c = 0; c < 16; ++c) {
      const bool pitched = (options.drumChannels >> c & 1u) == 0;
      // By time left drums give way before pitched notes: the bit above
      // the priority. By loss the priority alone, with room for the
      // doubling below it.
      standing_[c] = options.rule == GiveWayRule::kTime ? std::uint64_t{pitched} << 5 | priority[c]
                                                        : std::uint64_t{priority[c]} << 1;
    }
    least_ = static_cast<std::uint64_t>(std::max(0, options.minNoteMs)) * 1000;
  }

  // Note n as it comes into play.
  Live live(std::uint32_t n) const {
    const FitNote& note = notes_[n];
    const auto channel = static_cast<std::uint32_t>(note.channel & 15);
    const bool byTime = options_.rule == GiveWayRule::kTime;
    const std::uint32_t inner = lines_[n].inner != 0 ? 0 : 1;
    const std::uint32_t tie = byTime ? (15 - channel) << 8 | (127u - note.key)
                                     : inner << 12 | (15 - channel) << 8 | note.key;
    const bool mayDouble = !traits_.doubles.empty() && traits_.doubles[n] != kNoNote;
    return {note.startUnit,
            note.endUnit,
            standing_[channel],
            tie,
            n,
            note.startAt,
            note.endAt,
            lines_[n].untilGroup,
            isDrum(note, options_),
            mayDouble,
            lines_[n].line != Line::kNone};
  }

  // Sets `key` to where note x stands in the order of giving way in the
  // group at `unit`, whose first instant is `at`; `slot` is handed back
  // with the key.
  void keyOf(YieldKey& key, const Live& x, std::uint64_t unit, std::uint32_t at,
             std::uint32_t slot) const {
    if (options_.rule == GiveWayRule::kTime) {
      key.set(x.standing, x.endUnit - unit, x.tie, x.startAt, x.note, slot);
      return;
    }
    const bool whole = x.startUnit == unit || tooShort(x.startUnit, unit);
    std::uint64_t loss = soundFrom(x, whole ? x.startUnit : unit);
    if (whole && !x.drum) loss += kOnsetLoss;
    const bool doubles = doubling(x, at);
    key.set(x.standing | (doubles ? 0 : 1), loss, x.tie, x.startAt, x.note, slot);
  }

  // Whether note x, giving way at the instant `at`, is a doubling whose
  // partner sounds on, to the doubling's end or beyond: only then is the
  // doubling hardly missed.
  bool doubling(const Live& x, std::uint32_t at) const {
    if (!x.mayDouble) return false;
    const NoteOutcome& partner = outcomes_[traits_.doubles[x.note]];
    return written(partner) && partner.endAt > at && partner.endUnit >= x.endUnit;
  }

  // Whether a note begun at `startUnit`, cut at `unit`, would keep less
  // than the minimum.
  bool tooShort(std::uint64_t startUnit, std::uint64_t unit) const {
    return (unit - startUnit) * kUnitMicroseconds < least_;
  }

 private:
  // The weighed sound of a note from `from` to its end.
  static std::uint64_t soundFrom(const Live& x, std::uint64_t from) {
    const std::uint64_t loud = x.startUnit + kFullWeightUnits;
    const std::uint64_t end = std::max(x.endUnit, from);
    const std::uint64_t full = from < loud ? std::min(end, loud) - from : 0;
    const std::uint64_t half = end - std::min(end, std::max(from, loud));
    return (2 * full + half) * kUnitMicroseconds;
  }

  const std::vector<FitNote>& notes_;
  const FitOptions& options_;
  const Traits& traits_;
  const std::vector<Protection>& lines_;
  const std::vector<NoteOutcome>& outcomes_;
  // Per channel, what counts before anything else; one number each, so
  // that a comparison reads it once.
  std::array<std::uint64_t, 16> standing_{};
  std::uint64_t least_ = 0;  // the minimum length, in microseconds
};

// Decides which notes give way in each crowded unit, and where each that
// gives way ends: a sweep over the groups in onset order that holds the kept
// notes still sounding, and reuses its lists from one crowded unit to the
// next.
class WhoGivesWay {
 public:
  WhoGivesWay(const std::vector<FitNote>& notes, const OnsetOrder& order, const Groups& groups,
              const FitOptions& options, const std::vector<Protection>& lines, const Traits& traits,
              std::vector<NoteOutcome>& outcomes)
      : notes_(notes),
        order_(order),
        groups_(groups),
        outcomes_(outcomes),
        rank_(notes, options, traits, lines, outcomes),
        voices_(static_cast<std::size_t>(std::max(1, options.voices))),
        linesMayDrop_(options.rule == GiveWayRule::kLoss) {}

  void decide() {
    for (group_ = 0; group_ < groups_.size(); ++group_) {
      enterGroup();
      const std::size_t count = sounding_.size() + newcomers_.size();
      if (count > voices_) {
        chooseWhoGivesWay(count - voices_);
        cutWhereCrowded();
      }
      sounding_.insert(sounding_.end(), newcomers_.begin(), newcomers_.end());
    }
  }

 private:
  // The notes ended by the group's first instant leave; its kept notes come
  // in as newcomers.
  void enterGroup() {
    const Group group = groups_[group_];
    first_ = notes_[order_[group.begin]].startAt;
    unit_ = notes_[order_[group.begin]].startUnit;
    std::erase_if(sounding_, [&](const Live& x) { return x.endAt <= first_; });
    newcomers_.clear();
    for (std::size_t k = group.begin; k < group.end; ++k) {
      if (outcomes_[order_[k]].fate == Fate::kKept) newcomers_.push_back(rank_.live(order_[k]));
    }
  }

  // The whole chord and everything sounding compete at once; the notes
  // ending inside this driver unit count as sounding, which keeps every
  // instant of the unit within the limit. Of the `need` notes that give
  // way, the newcomers are dropped and the sounding ones queued to be cut.
  void chooseWhoGivesWay(std::size_t need) {
    rankCandidates(need);
    yielding_.clear();
    for (std::size_t k = 0; k < need; ++k) {
      const std::uint32_t slot = candidates_[k].slot;
      if ((slot & kNewcomer) == 0) {
        yielding_.push_back(slot);
        continue;
      }
      Live& x = newcomers_[slot & ~kNewcomer];
      x.kept = false;
      NoteOutcome& out = outcomes_[x.note];
      out.fate = Fate::kDropped;
      out.reason = rank_.doubling(x, first_) ? Reason::kDoubling : Reason::kNewNote;
    }
    std::erase_if(newcomers_, [](const Live& x) { return !x.kept; });
  }

  // Puts the first `need` to give way at the front of the candidates.
  // At most two notes are protected in a group, the top line's and the bass
  // line's, and only the top's with one voice: the line finder releases a
  // line's note where the next one of that line starts. So the others
  // always leave enough to give way; were that ever not so, the protected
  // notes would compete too, for the peak comes first.
  void rankCandidates(std::size_t need) {
    // The list only grows, so that its keys are set in place, not made.
    const std::size_t most = sounding_.size() + newcomers_.size();
    if (candidates_.size() < most) candidates_.resize(most);
    std::size_t count = 0;
    for (const bool all : {false, true}) {
      for (std::uint32_t k = 0; k < sounding_.size(); ++k)
        if (all || sounding_[k].untilGroup <= group_)
          rank_.keyOf(candidates_[count++], sounding_[k], unit_, first_, k);
      for (std::uint32_t k = 0; k < newcomers_.size(); ++k)
        if (all || newcomers_[k].untilGroup <= group_)
          rank_.keyOf(candidates_[count++], newcomers_[k], unit_, first_, k | kNewcomer);
      if (count >= need) break;
      count = 0;
    }
    const auto begin = candidates_.begin();
    const auto end = begin + static_cast<std::ptrdiff_t>(count);
    if (need == 1) {
      // Most crowded units free one voice: the least key alone, in one pass.
      std::iter_swap(begin, std::min_element(begin, end));
      return;
    }
    std::partial_sort(begin, begin + static_cast<std::ptrdiff_t>(need), end);
  }

  // Each queued note ends at the first instant of the unit where the count
  // would pass the limit, before that instant's note-ons; one that ends by
  // itself first is left whole.
  void cutWhereCrowded() {
    starts_.clear();
    for (const Live& x : newcomers_) starts_.push_back(x.startAt);
    std::sort(starts_.begin(), starts_.end());
    starts_.erase(std::unique(starts_.begin(), starts_.end()), starts_.end());
    std::size_t next = 0;
    for (const std::uint32_t at : starts_) {
      std::size_t now = 0;
      for (const Live& x : sounding_)
        if (x.kept && x.endAt > at) ++now;
      for (const Live& x : newcomers_)
        if (x.startAt <= at) ++now;
      for (; now > voices_ && next < yielding_.size(); ++next) {
        Live& x = sounding_[yielding_[next]];
        if (x.endAt <= at) continue;
        giveWayAt(x, at);
        --now;
      }
    }
    std::erase_if(sounding_, [](const Live& x) { return !x.kept; });
  }

  // A sounding note gives way at the instant `at`: cut there, or dropped
  // whole where it would keep less than the minimum. Under the rule by time
  // a note of the top or bass line is never dropped, however short its time
  // at the top was.
  void giveWayAt(Live& x, std::uint32_t at) {
    x.kept = false;
    NoteOutcome& out = outcomes_[x.note];
    const bool doubling = rank_.doubling(x, first_);
    if ((linesMayDrop_ || !x.ofLine) && rank_.tooShort(x.startUnit, unit_)) {
      out.fate = Fate::kDropped;
      out.reason = doubling ? Reason::kDoubling : Reason::kBelowMinimum;
    } else {
      out.fate = Fate::kShortened;
      out.endAt = at;
      out.endUnit = unit_;
      out.reason = doubling ? Reason::kDoubling : Reason::kGaveWay;
    }
  }

  const std::vector<FitNote>& notes_;
  const OnsetOrder& order_;
  const Groups& groups_;
  std::vector<NoteOutcome>& outcomes_;
  const GiveWay rank_;
  const std::size_t voices_;
  const bool linesMayDrop_;  // a line note cut too soon is dropped only under the rule by loss
  // A candidate's slot: its place in newcomers_ with this bit, else in sounding_.
  static constexpr std::uint32_t kNewcomer = 1u << 31;
  // The group at hand: its number, first instant and driver unit.
  std::uint32_t group_ = 0;
  std::uint32_t first_ = 0;
  std::uint64_t unit_ = 0;
  std::vector<Live> sounding_;  // kept notes not yet ended
  std::vector<Live> newcomers_;
  std::vector<YieldKey> candidates_;
  std::vector<std::uint32_t> yielding_;  // where in sounding_ the notes that give way are, in order
  std::vector<std::uint32_t> starts_;    // the instants of the newcomers' onsets
};

// The units where the notes not merged end, in ascending order.
std::vector<std::uint64_t> endUnitsInOrder(const std::vector<FitNote>& notes,
                                           const std::vector<NoteOutcome>& outcomes) {
  // Counted out by the instant of each end: units rise with positions, so
  // the ends come out in order of units at the cost of two passes, where a
  // sort of them would cost a great many comparisons.
  std::uint32_t last = 0;
  for (const FitNote& note : notes) last = std::max(last, note.endAt);
  Buckets<std::uint64_t> byEnd(std::size_t{last} + 1);
  for (std::size_t i = 0; i < notes.size(); ++i)
    if (outcomes[i].fate != Fate::kMerged) byEnd.count(notes[i].endAt);
  byEnd.layOut();
  for (std::size_t i = 0; i < notes.size(); ++i)
    if (outcomes[i].fate != Fate::kMerged) byEnd.place(notes[i].endAt, notes[i].endUnit);
  std::vector<std::uint64_t> ends = std::move(byEnd).takeAll();
  // Notes that break the promise of rising units still get their ends
  // in order, the slow way.
  if (!std::is_sorted(ends.begin(), ends.end())) std::sort(ends.begin(), ends.end());
  return ends;
}

// The integral over time of min(voices, notes sounding), in driver units,
// from each instant's change of the count: one pass over the notes and one
// over the instants, where the units of the instants rise with them and
// each instant has one unit, as the timeline's notes have. Else nothing;
// nothing too where the instants are more than a quarter more than the
// notes: their 12 bytes each would then weigh clearly more than the ends
// sorted by a count (4 bytes an instant, 8 a note).
std::optional<std::uint64_t> boundByInstants(const std::vector<FitNote>& notes,
                                             const std::vector<NoteOutcome>& outcomes,
                                             std::uint64_t voices) {
  constexpr std::uint64_t kUnknown = std::numeric_limits<std::uint64_t>::max();
  std::uint32_t last = 0;
  for (const FitNote& note : notes) last = std::max(last, note.endAt);
  if (last > notes.size() + notes.size() / 4) return {};
  std::vector<std::int32_t> change(std::size_t{last} + 1, 0);
  std::vector<std::uint64_t> units(std::size_t{last} + 1, kUnknown);
  const auto mark = [&](std::uint32_t at, std::uint64_t unit) {
    if (units[at] != kUnknown && units[at] != unit) return false;
    units[at] = unit;
    return true;
  };
  for (std::size_t i = 0; i < notes.size(); ++i) {
    if (outcomes[i].fate == Fate::kMerged) continue;
    const FitNote& note = notes[i];
    if (!mark(note.startAt, note.startUnit) || !mark(note.endAt, note.endUnit)) return {};
    ++change[note.startAt];
    --change[note.endAt];
  }
  std::uint64_t bound = 0, now = 0;
  std::int64_t count = 0;
  for (std::size_t at = 0; at < units.size(); ++at) {
    if (units[at] == kUnknown) continue;  // no note starts or ends here
    if (units[at] < now || count < 0) return {};
    bound += std::min(voices, static_cast<std::uint64_t>(count)) * (units[at] - now);
    now = units[at];
    count += change[at];
  }
  return bound;
}

// The same, in any order of units: the ends sorted.
std::uint64_t boundOf(const std::vector<FitNote>& notes, const OnsetOrder& order,
                      const std::vector<NoteOutcome>& outcomes, std::uint64_t voices) {
  if (const std::optional<std::uint64_t> bound = boundByInstants(notes, outcomes, voices))
    return *bound;
  const std::vector<std::uint64_t> ends = endUnitsInOrder(notes, outcomes);
  std::uint64_t bound = 0, count = 0, now = 0;
  std::size_t nextOnset = 0, nextEnd = 0;
  while (nextEnd < ends.size()) {
    while (nextOnset < order.size() && outcomes[order[nextOnset]].fate == Fate::kMerged)
      ++nextOnset;
    const std::uint64_t unit = nextOnset < order.size()
                                   ? std::min(notes[order[nextOnset]].startUnit, ends[nextEnd])
                                   : ends[nextEnd];
    bound += std::min(voices, count) * (unit - now);
    now = unit;
    if (nextOnset < order.size() && notes[order[nextOnset]].startUnit == unit) {
      ++count;
      ++nextOnset;
    } else {
      --count;
      ++nextEnd;
    }
  }
  return bound;
}

// The fate counts and the line notes kept as promised.
void countFates(const std::vector<FitNote>& notes, const OnsetOrder& order, const Groups& groups,
                const std::vector<Protection>& lines, FitResult& result) {
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const NoteOutcome& out = result.outcomes[i];
    result.count(notes[i], out);
    if (out.fate == Fate::kMerged) continue;
    // The instant where its protection ends.
    const std::uint32_t until = lines[i].untilGroup < groups.size()
                                    ? notes[order[groups[lines[i].untilGroup].begin]].startAt
                                    : notes[i].endAt;
    const bool whole =
        out.fate == Fate::kKept || (out.fate == Fate::kShortened && out.endAt >= until);
    if (lines[i].line == Line::kTop) {
      ++result.topLine;
      if (whole) ++result.topLineKept;
    } else if (lines[i].line == Line::kBass) {
      ++result.bassLine;
      if (whole) ++result.bassLineKept;
    }
  }
}

// Decides the fate of every note, and counts the fates. The groups, lines
// and traits made for it are let go of on return, before the figures of
// the whole result make lists of their own.
void decideFates(const std::vector<FitNote>& notes, const OnsetOrder& order,
                 const FitOptions& options, FitResult& result) {
  const Groups groups = groupsOf(notes, order);
  if (result.changed) {
    // A note that starts and ends in one driver unit does not sound in the
    // driver, yet takes a voice where it stands: it goes first.
    for (std::size_t i = 0; i < notes.size(); ++i) {
      if (notes[i].startUnit == notes[i].endUnit) {
        result.outcomes[i].fate = Fate::kDropped;
        result.outcomes[i].reason = Reason::kNoUnit;
      }
    }
    mergeUnisons(notes, order, groups, options, result.outcomes);
  }
  std::vector<Protection> lines = findLines(notes, order, groups, options, result.outcomes);
  if (options.rule == GiveWayRule::kLoss)
    protectOnlyLongLines(notes, order, groups, options, lines);
  if (result.changed) {
    Traits traits;
    if (options.rule == GiveWayRule::kLoss)
      traits = traitsOf(notes, order, groups, options, result.outcomes, lines);
    WhoGivesWay(notes, order, groups, options, lines, traits, result.outcomes).decide();
  }
  countFates(notes, order, groups, lines, result);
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
  // Each outcome made once, as kept whole: cleared first and then set, the
  // list would be written over twice.
  result.outcomes.reserve(notes.size());
  for (const FitNote& note : notes)
    result.outcomes.push_back({Fate::kKept, Reason::kNone, note.endAt, note.endUnit, 0});
  result.peakBefore = peakOf(notes);
  result.changed = result.peakBefore > options.voices;
  const OnsetOrder order(notes);
  decideFates(notes, order, options, result);
  result.peakAfter = peakOfEnds(notes, [&](std::size_t i) {
    const Fate fate = result.outcomes[i].fate;
    return fate == Fate::kKept || fate == Fate::kShortened ? result.outcomes[i].endAt : 0;
  });
  result.boundUnits =
      boundOf(notes, order, result.outcomes, static_cast<std::uint64_t>(options.voices));
  return result;
}

}  // namespace notepack::midiprep
