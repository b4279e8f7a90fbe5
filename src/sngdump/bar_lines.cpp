#include "bar_lines.hpp"

#include <algorithm>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "bar_beat.hpp"
#include "delay.hpp"
#include "file_id.hpp"
#include "smf.hpp"
#include "smf_timeline.hpp"

namespace notepack::sngdump {
namespace {

// From `tick` on, until the next one, the clock runs at `tempo`: `time` is the
// timeline's exact time at `tick`.
struct TempoSegment {
  std::uint64_t tick = 0;
  ExactTime time;
  std::uint32_t tempo = kDefaultTempo;
};

// Places the bar lines while the walk passes the file's instants. A bar's
// length is only known once the walk has gone past its end, since every
// signature inside a bar sets that bar's length; so the bar that starts at
// `pending_` waits, and with it the part of the tempo map from there on,
// which is all that is held besides the lines.
class BarPlacer {
 public:
  BarPlacer(std::uint16_t division, std::vector<BarLine>& lines)
      : lines_(lines), counter_(division) {
    segments_.push_back({0, {0, 0, std::uint64_t{division} * kUnitMicroseconds}, kDefaultTempo});
  }

  // `walk` tells the data of the instant's events.
  void instant(const TimelineWalk& walk, const InstantView& instant) {
    if (full()) return;
    closeBarsBefore(instant.tick);
    const std::uint32_t tempo = segments_.back().tempo;
    std::uint32_t next = tempo;
    for (const Event* e : instant.others) {
      if (e->kind != EventKind::kMeta) continue;
      if (const std::optional<std::uint32_t> tempo = usableTempo(*e, walk.bytesOf(*e))) {
        next = *tempo;
      } else if (e->isMeta(kMetaTimeSignature)) {
        // An earlier signature here may have shortened the pending bar so
        // that this one starts a later bar.
        closeBarsBefore(instant.tick);
        if (!full()) counter_.timeSignature(instant.tick, walk.bytesOf(*e));
      }
    }
    // Times at this instant and before are the clock's; the tempo counts
    // from here on.
    if (next != tempo) {
      if (segments_.back().tick != instant.tick) segments_.push_back({instant.tick, instant.time});
      segments_.back().tempo = next;
    }
  }

  // The bars left once no signature can follow, up to `endTick`.
  void finish(std::uint64_t endTick) {
    while (!full() && pending_ <= endTick) placePending();
  }

 private:
  bool full() const { return lines_.size() >= kMaxBarLines; }

  // Places every waiting bar that ends at `tick` or before: no signature to
  // come can fall inside it. Such a bar starts before `tick`, which is no
  // later than the file's end.
  void closeBarsBefore(std::uint64_t tick) {
    while (!full() && pending_ + counter_.barTicks() <= tick) placePending();
  }

  void placePending() {
    while (segments_.size() > 1 && segments_[1].tick <= pending_) segments_.pop_front();
    const TempoSegment& s = segments_.front();
    lines_.push_back(
        {s.time.after(pending_ - s.tick, s.tempo).seconds(), counter_.at(pending_).bar});
    pending_ += counter_.barTicks();
  }

  std::vector<BarLine>& lines_;
  BarCounter counter_;
  std::uint64_t pending_ = 0;  // where the next bar line goes
  // The tempo map from the segment in force at `pending_` on.
  std::deque<TempoSegment> segments_;
};

// The programs and the channels used at one instant.
void readPrograms(const InstantView& instant, BarLines& bars) {
  for (const Event* e : instant.ons)
    bars.channelsUsed |= static_cast<std::uint16_t>(1u << e->channel());
  for (const Event* e : instant.others) {
    if (e->kind != EventKind::kChannel || e->type() != kProgramChange) continue;
    bars.channelsUsed |= static_cast<std::uint16_t>(1u << e->channel());
    std::vector<unsigned>& programs = bars.programs[e->channel()];
    if (std::find(programs.begin(), programs.end(), e->data[0]) == programs.end()) {
      programs.push_back(e->data[0]);
    }
  }
}

}  // namespace

BarLines barLinesOf(TimelineWalk& walk, std::uint16_t division) {
  BarLines bars;
  bars.driverTicks = division <= 1;
  BarPlacer placer(std::max<std::uint16_t>(division, 1), bars.lines);
  for (InstantView instant; walk.next(instant);) {
    readPrograms(instant, bars);
    if (!bars.driverTicks) placer.instant(walk, instant);
  }
  const TimelineTotals totals = walk.finish();
  if (!bars.driverTicks) placer.finish(totals.endTick);
  return bars;
}

BarLines barLinesOf(const MidiFile& file) {
  TimelineWalk walk(file);
  return barLinesOf(walk, file.division);
}

BarLines readBarLines(InStream& in, const std::function<void(InStream&)>& reopen) {
  std::vector<std::string> warnings;  // a file that plays has bars as it plays
  if (in.knownSize() == 0) return barLinesOf(holdMidiFile(in, warnings));
  const MidiFile scanned = scanMidiFile(in, warnings);
  InStream again;
  reopen(again);
  // One track is read on from its first event; several through a window
  // each on the file.
  if (scanned.tracks.size() == 1 && !skipTo(again, scanned.tracks[0].eventsStart)) {
    throw MidiError(kFileChanged);
  }
  TimelineWalk walk(again, scanned);
  return barLinesOf(walk, scanned.division);
}

BarLines readBarLines(std::span<const std::uint8_t> bytes) {
  InStream in(bytes);
  return readBarLines(in, [&](InStream& again) { again = InStream(bytes); });
}

}  // namespace notepack::sngdump
