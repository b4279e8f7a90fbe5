#include "bar_lines.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "bar_beat.hpp"
#include "smf.hpp"

namespace notepack::sngdump {
namespace {

// From `tick` on, until the next one, a tick lasts tempo / division us.
struct TempoSegment {
  std::uint64_t tick = 0;
  double seconds = 0;
  std::uint32_t tempo = kDefaultTempo;
};

struct Signature {
  std::uint64_t tick = 0;
  const Event* event = nullptr;
};

double secondsAt(const std::vector<TempoSegment>& segments, std::uint16_t division,
                 std::uint64_t tick) {
  const auto after =
      std::upper_bound(segments.begin(), segments.end(), tick,
                       [](std::uint64_t t, const TempoSegment& s) { return t < s.tick; });
  const TempoSegment& s = *std::prev(after);
  return s.seconds + static_cast<double>(tick - s.tick) * s.tempo / division / 1e6;
}

// The programs and the channels used, from the whole timeline.
void readPrograms(const Timeline& timeline, BarLines& bars) {
  for (const Instant& instant : timeline.instants) {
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
}

}  // namespace

BarLines barLinesOf(const MidiFile& file, const Timeline& timeline) {
  BarLines bars;
  readPrograms(timeline, bars);
  if (file.division <= 1) {
    bars.driverTicks = true;
    return bars;
  }
  // The tempo map and the signatures, in the order the timeline plays them.
  std::vector<TempoSegment> segments{{}};
  std::vector<Signature> signatures;
  for (const Instant& instant : timeline.instants) {
    for (const Event* e : instant.others) {
      if (const std::optional<std::uint32_t> tempo = usableTempo(file, *e)) {
        // Times at this instant and before are the clock's; the tempo counts
        // from here on.
        if (segments.back().tick != instant.tick) {
          segments.push_back({instant.tick, instant.time.seconds(), segments.back().tempo});
        }
        segments.back().tempo = *tempo;
      } else if (e->isMeta(kMetaTimeSignature)) {
        signatures.push_back({instant.tick, e});
      }
    }
  }
  BarCounter counter(file.division);
  std::size_t next = 0;
  std::uint64_t tick = 0;
  while (bars.lines.size() < kMaxBarLines) {
    // Every signature inside the bar that starts here sets that bar's length.
    while (next < signatures.size() && signatures[next].tick < tick + counter.barTicks()) {
      counter.noteEvent(file, *signatures[next].event, signatures[next].tick);
      ++next;
    }
    if (tick > timeline.endTick) break;
    bars.lines.push_back({secondsAt(segments, file.division, tick), counter.at(tick).bar});
    tick += counter.barTicks();
  }
  return bars;
}

BarLines readBarLines(InStream& in) {
  std::vector<std::string> warnings;  // a file that plays has bars as it plays
  const MidiFile file = parseMidiFile(in, warnings);
  return barLinesOf(file, buildTimeline(file));
}

BarLines readBarLines(std::span<const std::uint8_t> bytes) {
  InStream in(bytes);
  return readBarLines(in);
}

}  // namespace notepack::sngdump
