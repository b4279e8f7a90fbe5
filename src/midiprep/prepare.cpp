#include "prepare.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "bar_beat.hpp"
#include "delay.hpp"
#include "smf.hpp"
#include "smf_writer.hpp"
#include "sound_driver.hpp"

namespace notepack::midiprep {
namespace {

// Meta events of these lengths and longer are dropped: the converter reads
// their one-byte lengths wrong.
constexpr std::size_t kLongMeta = 128;

// The meta events other than tempo that the converter reads.
bool readByConverter(std::uint8_t metaType) {
  return metaType == kMetaTrackName || metaType == kMetaTimeSignature ||
         metaType == kMetaSmpteOffset;
}

// Meta events that the converter knows and reads right.
bool keptMeta(const MidiFile& file, const Event& e, bool retime) {
  if (e.kind != EventKind::kMeta || e.payloadLength >= kLongMeta) return false;
  if (e.metaType == kMetaTempo) return !retime && usableTempo(file, e).has_value();
  return readByConverter(e.metaType);
}

DropKind dropKindOf(const Event& e) {
  DropKind kind{DropKind::Reason::kEvent, e.kind, 0, false};
  if (e.kind == EventKind::kChannel) kind.type = e.type();
  if (e.kind == EventKind::kMeta) {
    kind.type = e.metaType;
    kind.longText = e.payloadLength >= kLongMeta && readByConverter(e.metaType);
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
  bool sounds(unsigned key) const { return count_[key] > 0; }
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
        writer_(options.retime ? Format0Writer::retimed(events)
                               : Format0Writer(file.division, events)) {
    out_.division = options.retime ? 1 : file.division;
    writtenTempo_ = options.retime ? kRetimedTempo : kDefaultTempo;
  }

  // False once a gap has ended the work.
  bool instant(const InstantView& instant) {
    timeBarLine(instant.tick);
    const std::uint64_t time = options_.retime ? instant.time.roundedUnits() : instant.tick;
    const bool notes = !instant.offs.empty() || !instant.ons.empty();
    // The meta events held since the last note go first, in their order.
    if (notes && !writeMetasUpTo(time)) return false;
    // Note-offs first, then note-ons, then the meta events: a tempo change
    // here then applies only to the time after this instant, as it should.
    for (const Event* e : instant.offs) {
      if (!noteDelayFits(*e, instant, time)) return false;
      writer_.event(time, {static_cast<std::uint8_t>(kNoteOff | e->channel()), e->data[0],
                           e->type() == kNoteOff ? e->data[1] : std::uint8_t{64}});
      sounding_.end(noteKey(e->channel(), e->data[0]));
      --count_;
      lastNoteKey_ = noteKey(e->channel(), e->data[0]);
    }
    for (const Event* e : instant.ons) {
      if (!noteDelayFits(*e, instant, time)) return false;
      writer_.event(time, {e->status, e->data[0], e->data[1]});
      sounding_.start(noteKey(e->channel(), e->data[0]));
      ++count_;
      lastNoteKey_ = noteKey(e->channel(), e->data[0]);
    }
    out_.notes += instant.offs.size() + instant.ons.size();
    out_.peak = std::max(out_.peak, count_);
    countOverflow(instant);
    for (const Event* e : instant.others) {
      if (keptMeta(file_, *e, options_.retime)) {
        // Held until the next note: those after the last note are written
        // only if they come before the end that --end chose.
        held_.push_back({time, *e, placeOf(instant)});
      } else if (usableTempo(file_, *e) && options_.retime) {
        ++drops_[kFoldedTempoSlot];
      } else {
        ++drops_[slotOf(*e)];
        if (drops_[slotOf(*e)] == 1) dropKinds_[slotOf(*e)] = dropKindOf(*e);
      }
      if (bars_.noteEvent(file_, *e, instant.tick)) {
        // The bars are counted anew from the bar line before the signature,
        // which can put the next bar line behind this instant: the song then
        // ends no sooner than the signature, whose time is known.
        if (barLine_ && !barLineTime_) {
          setBarLine(std::max(nextBarLine(out_.ending.lastNote.tick), instant.tick));
        }
      }
      if (const std::optional<std::uint32_t> tempo = usableTempo(file_, *e)) clockTempo_ = *tempo;
    }
    clockTick_ = instant.tick;
    clockTime_ = instant.time;
    if (notes) noteLastNote(instant);
    return true;
  }

  Prepared finish(const TimelineTotals& totals) {
    out_.leftOut = totals.leftOut;
    if (totals.leftOut.zeroLength > 0) {
      out_.dropped[{DropKind::Reason::kZeroLengthNote}] = totals.leftOut.zeroLength;
    }
    if (totals.leftOut.strayOffs > 0) {
      out_.dropped[{DropKind::Reason::kStrayNoteOff}] = totals.leftOut.strayOffs;
    }
    for (std::size_t slot = 0; slot < drops_.size(); ++slot) {
      if (drops_[slot] == 0) continue;
      const DropKind kind =
          slot == kFoldedTempoSlot ? DropKind{DropKind::Reason::kFoldedTempo} : dropKinds_[slot];
      out_.dropped[kind] += drops_[slot];
    }
    if (out_.gap) return std::move(out_);
    if (inOverflow_) closeOverflow();
    const std::optional<std::uint64_t> end = closeSong(totals);
    if (end) out_.file = writer_.finish(*end);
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

  SongPlace placeOf(const InstantView& instant) const {
    return {instant.tick, instant.time, bars_.at(instant.tick)};
  }

  void setGap(Gap::Kind kind, const Event& e, const SongPlace& place, std::uint64_t length,
              std::uint64_t limit) {
    out_.gap = Gap{kind, e.track, e.offset, place, length, limit};
  }

  // Whether the delta-time before an event at `time` fits in the file.
  bool deltaFits(const Event& e, const SongPlace& place, std::uint64_t time) {
    if (writer_.reaches(time)) return true;
    setGap(Gap::Kind::kMidiDelta, e, place, time - writer_.lastTime(), kLongestDelta);
    return false;
  }

  // The converter's delay in units for a note record at `time`: retimed, one
  // tick is one unit at the written tempo; kept, its own arithmetic says.
  // Both take any sum of ticks whole, so that a message tells the real length.
  std::int64_t noteDelay(std::uint64_t time) const {
    const std::uint64_t ticks = time - lastNoteTime_;
    return options_.retime
               ? static_cast<std::int64_t>(std::min<std::uint64_t>(ticks, kDelayBeyondRange))
               : convertDelay(ticks, out_.division, writtenTempo_);
  }

  // Whether the delay since the previous note fits in a song file, and the
  // delta-time in the written file. The place is worked out only for a gap:
  // this runs for every note event.
  bool noteDelayFits(const Event& e, const InstantView& instant, std::uint64_t time) {
    if (time == lastNoteTime_) return true;
    const std::int64_t units = noteDelay(time);
    lastNoteTime_ = time;
    if (units > kMaxDelay) {
      setGap(Gap::Kind::kSongDelay, e, placeOf(instant), static_cast<std::uint64_t>(units),
             kMaxDelay);
      return false;
    }
    return writer_.reaches(time) || deltaFits(e, placeOf(instant), time);
  }

  // The instant of the last note so far, with the bar line after it when
  // --end asks for bars and beats (the walk's one look at them per instant).
  void noteLastNote(const InstantView& instant) {
    Ending& ending = out_.ending;
    ending.anyNote = true;
    ending.lastNote.tick = instant.tick;
    ending.lastNote.time = instant.time;
    if (options_.end == SongEnd::kTrack) return;
    ending.lastNote.barBeat = bars_.at(instant.tick);
    setBarLine(nextBarLine(instant.tick));
    timeBarLine(instant.tick);
  }

  // Writes the meta events held that stand at `time` or before; those after
  // it are dropped (only the end does that).
  bool writeMetasUpTo(std::uint64_t time) {
    for (const HeldMeta& held : held_) {
      const Event& e = held.event;
      if (held.time > time) {
        out_.dropped[{DropKind::Reason::kAfterEnd}] += 1;
        continue;
      }
      const std::span<const std::uint8_t> bytes = file_.bytesOf(e);
      if (!deltaFits(e, held.place, held.time)) return false;
      writer_.event(held.time, {kMetaStatus, e.metaType, static_cast<std::uint8_t>(bytes.size())},
                    bytes);
      if (const std::optional<std::uint32_t> tempo = usableTempo(file_, e)) writtenTempo_ = *tempo;
    }
    held_.clear();
    return true;
  }

  // The first bar line at or after `tick`, as the time signatures so far
  // count bars; `tick` no earlier than the last of them.
  std::uint64_t nextBarLine(std::uint64_t tick) const {
    const BarBeat at = bars_.at(tick);
    const std::uint64_t inBar = (at.beat - 1) * at.beatTicks + at.ticksIntoBeat;
    return inBar == 0 ? tick : tick + bars_.barTicks() - inBar;
  }

  // The bar line after the last note, placed in bars and beats now: a
  // signature later in the rest counts from a bar line beyond it.
  void setBarLine(std::uint64_t tick) {
    barLine_ = tick;
    barLineBarBeat_ = bars_.at(tick);
    barLineTime_.reset();
  }

  // Times the bar line after the last note once the walk reaches it, along
  // the tempo in force since the last instant.
  void timeBarLine(std::uint64_t tick) {
    if (!barLine_ || barLineTime_ || tick < *barLine_) return;
    barLineTime_ = clockTime_.after(*barLine_ - clockTick_, clockTempo_);
  }

  // The key nearest to `key` on its channel that no note sounds on, the
  // key itself first.
  unsigned silentKey(unsigned key) const {
    const unsigned channel = keyChannel(key);
    const int note = static_cast<int>(keyNote(key));
    for (int distance = 0; distance < 128; ++distance) {
      for (const int candidate : {note + distance, note - distance}) {
        const unsigned k = noteKey(channel, static_cast<unsigned>(candidate & 0x7F));
        if (candidate >= 0 && candidate < 128 && !sounding_.sounds(k)) return k;
      }
    }
    return key;  // all 128 keys sound: more than the converter plays
  }

  // Where the song ends, in the writer's time, once the meta events before
  // it and the closing note-off are written; nothing when the rest is too
  // long or a gap stops the work.
  std::optional<std::uint64_t> closeSong(const TimelineTotals& totals) {
    Ending& ending = out_.ending;
    const std::uint64_t endTick = std::max(totals.endTick, clockTick_);
    ending.trackEnd = {endTick, totals.end, bars_.at(endTick)};
    ending.place = ending.trackEnd;
    if (ending.anyNote && options_.end == SongEnd::kNote) ending.place = ending.lastNote;
    if (ending.anyNote && options_.end == SongEnd::kBar && *barLine_ < endTick) {
      timeBarLine(endTick);
      ending.place = {*barLine_, *barLineTime_, barLineBarBeat_};
    }
    ending.atTrackEnd = ending.place.tick == endTick;
    const auto timeOf = [&](const SongPlace& place) {
      return options_.retime ? place.time.roundedUnits() : place.tick;
    };
    const std::uint64_t end = std::max(timeOf(ending.place), lastNoteTime_);
    if (!writeMetasUpTo(end)) return std::nullopt;
    if (!ending.anyNote || end == lastNoteTime_) return end;
    ending.restUnits = noteDelay(end);
    if (ending.restUnits == 0) return end;
    if (ending.restUnits > kMaxDelay || !writer_.reaches(end)) {
      ending.restTooLong = true;
      return std::nullopt;
    }
    // The last note's key and channel, unless a note of that key still
    // sounds, which the note-off would end.
    const unsigned key = silentKey(lastNoteKey_);
    writer_.event(end, {static_cast<std::uint8_t>(kNoteOff | keyChannel(key)),
                        static_cast<std::uint8_t>(keyNote(key)), std::uint8_t{0}});
    return end;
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
  unsigned lastNoteKey_ = 0;
  // Kept meta events since the last note, not yet written: copies, since
  // a walk of a held file keeps its events only while their instant is out.
  struct HeldMeta {
    std::uint64_t time = 0;  // the writer's
    Event event;
    SongPlace place;
  };
  std::vector<HeldMeta> held_;
  // The clock of the walk, for the time of the bar line after the last note:
  // the last instant and the tempo in force after it.
  std::uint64_t clockTick_ = 0;
  ExactTime clockTime_;
  std::uint32_t clockTempo_ = kDefaultTempo;
  std::optional<std::uint64_t> barLine_;  // tick of the bar line after the last note
  std::optional<ExactTime> barLineTime_;
  BarBeat barLineBarBeat_;
  bool inOverflow_ = false;
  Overflow current_;
  std::array<std::size_t, kFoldedTempoSlot + 1> drops_{};
  std::array<DropKind, kFoldedTempoSlot + 1> dropKinds_{};
};

std::size_t eventCount(const MidiFile& file) {
  std::size_t events = 0;
  for (const Track& track : file.tracks)
    events += file.held ? track.eventCount : track.events.size();
  return events;
}

}  // namespace

Prepared prepare(const MidiFile& file, const PrepareOptions& options, const EventFilter& keep) {
  Preparer preparer(file, options, eventCount(file));
  const TimelineTotals totals = walkTimeline(
      file, keep, [&](const InstantView& instant) { return preparer.instant(instant); });
  return preparer.finish(totals);
}

Prepared prepare(const MidiFile& file, const Timeline& timeline, const PrepareOptions& options) {
  Preparer preparer(file, options, eventCount(file));
  for (const Instant& instant : timeline.instants) {
    if (!preparer.instant(viewOf(instant))) break;
  }
  return preparer.finish({timeline.end, timeline.endTick, timeline.leftOut});
}

Prepared prepare(const MidiFile& file, const InstantSource& source, const PrepareOptions& options,
                 std::size_t noteEvents) {
  Preparer preparer(file, options, eventCount(file) + noteEvents);
  const TimelineTotals totals =
      source([&](const InstantView& instant) { return preparer.instant(instant); });
  return preparer.finish(totals);
}

}  // namespace notepack::midiprep
