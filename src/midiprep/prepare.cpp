#include "prepare.hpp"

#include <algorithm>
#include <array>

#include "bar_beat.hpp"
#include "delay.hpp"
#include "smf.hpp"
#include "smf_writer.hpp"
#include "sound_driver.hpp"

namespace notepack::midiprep {
namespace {

// The output tempo of a retimed file: with division 1, one tick is one unit.
constexpr std::uint32_t kRetimeTempo = kUnitMicroseconds;
// Meta events of these lengths and longer are dropped: the converter reads
// their one-byte lengths wrong.
constexpr std::size_t kLongMeta = 128;

bool isTempo(const MidiFile& file, const Event& e) {
  return e.isMeta(0x51) && file.bytesOf(e).size() >= 3;
}

// Meta events that the converter knows and reads right.
bool keptMeta(const MidiFile& file, const Event& e, bool retime) {
  if (e.kind != EventKind::kMeta || e.payloadLength >= kLongMeta) return false;
  if (e.metaType == 0x51) return !retime && isTempo(file, e);
  return e.metaType == 0x03 || e.metaType == 0x58 || e.metaType == 0x54;
}

DropKind dropKindOf(const Event& e) {
  DropKind kind{DropKind::Reason::kEvent, e.kind, 0, false};
  if (e.kind == EventKind::kChannel) kind.type = e.type();
  if (e.kind == EventKind::kMeta) {
    kind.type = e.metaType;
    kind.longText = e.payloadLength >= kLongMeta &&
                    (e.metaType == 0x03 || e.metaType == 0x58 || e.metaType == 0x54);
  }
  return kind;
}

// The notes sounding, per channel and note, with the keys of those that
// sound listed so that a snapshot costs what sounds, not all 2048 keys.
class Sounding {
 public:
  void start(unsigned key) {
    if (count_[key]++ == 0) {
      where_[key] = static_cast<std::uint16_t>(active_.size());
      active_.push_back(static_cast<std::uint16_t>(key));
    }
  }
  void end(unsigned key) {
    if (count_[key] == 0 || --count_[key] != 0) return;
    const std::uint16_t last = active_.back();
    active_[where_[key]] = last;
    where_[last] = where_[key];
    active_.pop_back();
  }
  // Every note sounding, as keys in ascending order, each once per note.
  std::vector<std::uint16_t> keys() const {
    std::vector<std::uint16_t> sorted = active_;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::uint16_t> keys;
    for (std::uint16_t key : sorted) keys.insert(keys.end(), count_[key], key);
    return keys;
  }

 private:
  std::array<std::uint32_t, kNoteKeys> count_{};
  std::array<std::uint16_t, kNoteKeys> where_{};  // of each sounding key in active_
  std::vector<std::uint16_t> active_;
};

// The work on one instant after another, and the file written as it goes.
class Preparer {
 public:
  Preparer(const MidiFile& file, const PrepareOptions& options, std::size_t events)
      : file_(file),
        options_(options),
        bars_(file.division),
        writer_(options.retime ? 1 : file.division, events) {
    out_.division = options.retime ? 1 : file.division;
    writtenTempo_ = options.retime ? kRetimeTempo : kDefaultTempo;
    if (options.retime) writer_.event(0, {0xFF, 0x51, 0x03, 0x00, 0x0B, 0xB8});
  }

  // False once a gap has ended the work.
  bool instant(const InstantView& instant) {
    const std::uint64_t time = options_.retime ? instant.time.roundedUnits() : instant.tick;
    // Note-offs first, then note-ons, then the meta events: a tempo change
    // here then applies only to the time after this instant, as it should.
    for (const Event* e : instant.offs) {
      if (!noteDelayFits(*e, instant, time)) return false;
      writer_.event(time, {static_cast<std::uint8_t>(0x80 | e->channel()), e->data[0],
                           e->type() == 0x80 ? e->data[1] : std::uint8_t{64}});
      sounding_.end(noteKey(e->channel(), e->data[0]));
      --count_;
    }
    for (const Event* e : instant.ons) {
      if (!noteDelayFits(*e, instant, time)) return false;
      writer_.event(time, {e->status, e->data[0], e->data[1]});
      sounding_.start(noteKey(e->channel(), e->data[0]));
      ++count_;
    }
    out_.notes += instant.offs.size() + instant.ons.size();
    out_.peak = std::max(out_.peak, count_);
    countOverflow(instant);
    for (const Event* e : instant.others) {
      if (keptMeta(file_, *e, options_.retime)) {
        const std::span<const std::uint8_t> bytes = file_.bytesOf(*e);
        if (!deltaFits(*e, instant, time)) return false;
        writer_.event(time, {0xFF, e->metaType, static_cast<std::uint8_t>(bytes.size())}, bytes);
        if (e->metaType == 0x51) writtenTempo_ = tempoOf(bytes.data());
      } else if (isTempo(file_, *e) && options_.retime) {
        ++drops_[kFoldedTempoSlot];
      } else {
        ++drops_[slotOf(*e)];
        if (drops_[slotOf(*e)] == 1) dropKinds_[slotOf(*e)] = dropKindOf(*e);
      }
      if (e->isMeta(0x58)) bars_.timeSignature(instant.tick, file_.bytesOf(*e));
    }
    return true;
  }

  Prepared finish(const TimelineTotals& totals) {
    out_.warnings = totals.warnings;
    if (totals.zeroLengthNotes > 0) {
      out_.dropped[{DropKind::Reason::kZeroLengthNote}] = totals.zeroLengthNotes;
    }
    if (totals.strayOffs > 0) out_.dropped[{DropKind::Reason::kStrayNoteOff}] = totals.strayOffs;
    for (std::size_t slot = 0; slot < drops_.size(); ++slot) {
      if (drops_[slot] == 0) continue;
      const DropKind kind =
          slot == kFoldedTempoSlot ? DropKind{DropKind::Reason::kFoldedTempo} : dropKinds_[slot];
      out_.dropped[kind] += drops_[slot];
    }
    if (out_.gap) return std::move(out_);
    if (inOverflow_) closeOverflow();
    out_.file = writer_.finish(options_.retime ? totals.end.roundedUnits() : totals.endTick);
    return std::move(out_);
  }

 private:
  // Drop counts by a slot per channel message type, meta event type and
  // sysex, and one for folded tempos: counted without a look-up per event.
  static constexpr std::size_t kMetaSlots = 16;
  static constexpr std::size_t kSysexSlot = kMetaSlots + 256;
  static constexpr std::size_t kFoldedTempoSlot = kSysexSlot + 1;
  static std::size_t slotOf(const Event& e) {
    switch (e.kind) {
      case EventKind::kChannel:
        return e.type() >> 4;
      case EventKind::kMeta:
        return kMetaSlots + e.metaType;
      case EventKind::kSysex:
        break;
    }
    return kSysexSlot;
  }

  InstantPlace placeOf(const InstantView& instant) const {
    return {instant.tick, instant.time, bars_.at(instant.tick)};
  }

  void setGap(Gap::Kind kind, const Event& e, const InstantView& instant, std::uint64_t length,
              std::uint64_t limit) {
    out_.gap = Gap{kind, e.track, e.offset, placeOf(instant), length, limit};
  }

  // Whether the delta-time before an event at `time` fits in the file.
  bool deltaFits(const Event& e, const InstantView& instant, std::uint64_t time) {
    if (writer_.reaches(time)) return true;
    setGap(Gap::Kind::kMidiDelta, e, instant, time - writer_.lastTime(), kLongestDelta);
    return false;
  }

  // Whether the delay since the previous note fits in a song file, and the
  // delta-time in the written file.
  bool noteDelayFits(const Event& e, const InstantView& instant, std::uint64_t time) {
    const std::uint64_t ticks = time - lastNoteTime_;
    lastNoteTime_ = time;
    if (ticks == 0) return true;
    // Retimed, one tick is one unit, as the converter computes it at the
    // written tempo; kept, the converter's own arithmetic says. Both take
    // any sum of ticks whole, so that the message tells the real length.
    const std::int64_t units =
        options_.retime
            ? static_cast<std::int64_t>(std::min<std::uint64_t>(ticks, kDelayBeyondRange))
            : convertDelay(ticks, out_.division, writtenTempo_);
    if (units > kMaxDelay) {
      setGap(Gap::Kind::kSongDelay, e, instant, static_cast<std::uint64_t>(units), kMaxDelay);
      return false;
    }
    return deltaFits(e, instant, time);
  }

  void countOverflow(const InstantView& instant) {
    if (count_ <= kPolyphonyLimit) {
      if (inOverflow_) closeOverflow();
      return;
    }
    if (!inOverflow_) {
      inOverflow_ = true;
      current_.start = current_.peakPlace = placeOf(instant);
      current_.peak = count_;
      current_.notes = sounding_.keys();
    } else if (count_ > current_.peak) {
      current_.peak = count_;
      current_.peakPlace = placeOf(instant);
    }
  }

  void closeOverflow() {
    inOverflow_ = false;
    ++out_.overflowCount;
    std::vector<Overflow>& worst = out_.worst;
    const auto at = std::find_if(worst.begin(), worst.end(),
                                 [&](const Overflow& o) { return o.peak < current_.peak; });
    if (worst.size() < kWorstOverflows || at != worst.end()) {
      worst.insert(at, current_);
      if (worst.size() > kWorstOverflows) worst.pop_back();
    }
    if (options_.allPlaces || out_.overflows.empty()) {
      out_.overflows.push_back(std::move(current_));
    }
    current_ = {};
  }

  const MidiFile& file_;
  const PrepareOptions& options_;
  Prepared out_;
  BarCounter bars_;
  Format0Writer writer_;
  // The converter's view of the track being written: its count of sounding
  // notes, its tempo and the time of its last note.
  Sounding sounding_;
  int count_ = 0;
  std::uint32_t writtenTempo_ = kDefaultTempo;
  std::uint64_t lastNoteTime_ = 0;
  bool inOverflow_ = false;
  Overflow current_;
  std::array<std::size_t, kFoldedTempoSlot + 1> drops_{};
  std::array<DropKind, kFoldedTempoSlot + 1> dropKinds_{};
};

std::size_t eventCount(const MidiFile& file) {
  std::size_t events = 0;
  for (const Track& track : file.tracks) events += track.events.size();
  return events;
}

}  // namespace

Prepared prepare(const MidiFile& file, const PrepareOptions& options) {
  Preparer preparer(file, options, eventCount(file));
  const TimelineTotals totals =
      walkTimeline(file, [&](const InstantView& instant) { return preparer.instant(instant); });
  return preparer.finish(totals);
}

Prepared prepare(const MidiFile& file, const Timeline& timeline, const PrepareOptions& options) {
  Preparer preparer(file, options, eventCount(file));
  for (const Instant& instant : timeline.instants) {
    if (!preparer.instant(viewOf(instant))) break;
  }
  return preparer.finish({timeline.end, timeline.endTick, timeline.warnings,
                          timeline.zeroLengthNotes, timeline.strayOffs});
}

Prepared prepare(const MidiFile& file, const InstantSource& source, const PrepareOptions& options) {
  Preparer preparer(file, options, eventCount(file));
  const TimelineTotals totals =
      source([&](const InstantView& instant) { return preparer.instant(instant); });
  return preparer.finish(totals);
}

}  // namespace notepack::midiprep
