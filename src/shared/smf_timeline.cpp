#include "smf_timeline.hpp"

#include <algorithm>
#include <map>

#include "delay.hpp"
#include "note_names.hpp"
#include "smf.hpp"

namespace notepack {
namespace {

struct Timed {
  const Event* event = nullptr;
  std::uint64_t tick = 0;
};

// Exact time along the tempo map.
class Clock {
 public:
  explicit Clock(std::uint16_t division) {
    now_.divisor = std::uint64_t{division} * kUnitMicroseconds;
  }

  void advanceTo(std::uint64_t tick) {
    // In steps of 2^32 ticks, so that ticks times tempo stays below 2^64.
    while (tick - tick_ > 0xFFFFFFFFu) advanceTo(tick_ + 0xFFFFFFFFu);
    const std::uint64_t passed = (tick - tick_) * tempo_;
    now_.units += passed / now_.divisor;
    now_.remainder += passed % now_.divisor;
    if (now_.remainder >= now_.divisor) {
      now_.remainder -= now_.divisor;
      ++now_.units;
    }
    tick_ = tick;
  }
  void setTempo(std::uint32_t tempo) { tempo_ = tempo; }
  const ExactTime& now() const { return now_; }

 private:
  ExactTime now_;
  std::uint64_t tick_ = 0;
  std::uint64_t tempo_ = kDefaultTempo;
};

unsigned keyOf(const Event& e) {
  return noteKey(e.channel(), e.data[0]);
}

}  // namespace

double ExactTime::seconds() const {
  return (static_cast<double>(units) +
          static_cast<double>(remainder) / static_cast<double>(divisor)) *
         kUnitMicroseconds / 1e6;
}

double ExactTime::millisecondsBefore(std::int64_t songUnits) const {
  const double wholeUnits = static_cast<double>(songUnits - static_cast<std::int64_t>(units));
  return (wholeUnits - static_cast<double>(remainder) / static_cast<double>(divisor)) *
         kUnitMicroseconds / 1000.0;
}

Timeline buildTimeline(const MidiFile& file) {
  std::vector<Timed> merged;
  std::uint64_t offset = 0;
  Timeline timeline;
  for (const Track& track : file.tracks) {
    for (const Event& e : track.events) merged.push_back({&e, e.tick + offset});
    timeline.endTick = std::max(timeline.endTick, offset + track.endTick);
    if (file.format == 2) offset += track.endTick;
  }
  std::stable_sort(merged.begin(), merged.end(),
                   [](const Timed& a, const Timed& b) { return a.tick < b.tick; });

  Clock clock(file.division);
  std::map<unsigned, int> sounding;  // per channel and note
  for (std::size_t i = 0; i < merged.size();) {
    Instant instant;
    instant.tick = merged[i].tick;
    clock.advanceTo(instant.tick);
    instant.time = clock.now();
    std::vector<bool> dropped;                   // per note-on of this instant
    std::map<unsigned, int> endable = sounding;  // notes an off here can end
    std::size_t j = i;
    for (; j < merged.size() && merged[j].tick == instant.tick; ++j) {
      const Event& e = *merged[j].event;
      if (e.isNoteOn()) {
        instant.ons.push_back(&e);
        dropped.push_back(false);
      } else if (e.isNoteOff()) {
        const unsigned key = keyOf(e);
        if (endable[key] > 0) {
          --endable[key];
          instant.offs.push_back(&e);
          continue;
        }
        // An off for a note that starts at this very instant: with the offs
        // first the note would hang, so the note is left out.
        bool paired = false;
        for (std::size_t n = 0; n < instant.ons.size() && !paired; ++n) {
          if (!dropped[n] && keyOf(*instant.ons[n]) == key) dropped[n] = paired = true;
        }
        if (paired) {
          ++timeline.zeroLengthNotes;
          timeline.warnings.push_back(
              eventPlace(e.track, e.offset, e.tick) + ": " + noteName(e.data[0]) + " on channel " +
              std::to_string(e.channel()) + " starts and ends at one instant; left out");
        } else {
          ++timeline.strayOffs;
          timeline.warnings.push_back(
              eventPlace(e.track, e.offset, e.tick) + ": a note-off of " + noteName(e.data[0]) +
              " on channel " + std::to_string(e.channel()) + ", which is not sounding; left out");
        }
      } else {
        instant.others.push_back(&e);
      }
    }
    std::vector<const Event*> ons;
    for (std::size_t n = 0; n < instant.ons.size(); ++n) {
      if (!dropped[n]) ons.push_back(instant.ons[n]);
    }
    instant.ons = std::move(ons);
    for (const Event* e : instant.offs) --sounding[keyOf(*e)];
    for (const Event* e : instant.ons) ++sounding[keyOf(*e)];
    for (const Event* e : instant.others) {
      if (e->isMeta(0x51) && e->data.size() >= 3) {
        clock.setTempo(tempoOf(e->data.data()));
      }
    }
    timeline.instants.push_back(std::move(instant));
    i = j;
  }
  clock.advanceTo(std::max(timeline.endTick, merged.empty() ? 0 : merged.back().tick));
  timeline.end = clock.now();
  return timeline;
}

}  // namespace notepack
