#include "smf_timeline.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>
#include <utility>

#include "delay.hpp"
#include "file_id.hpp"
#include "smf.hpp"

namespace notepack {
namespace {

// Exact time along the tempo map.
class Clock {
 public:
  explicit Clock(std::uint16_t division) {
    now_.divisor = std::uint64_t{division} * kUnitMicroseconds;
  }

  // The time at `tick`, which becomes the clock's. Stepped in a copy and
  // handed back: a caller reading it back whole from the clock, just
  // stored a part at a time, would wait for the stores.
  ExactTime advanceTo(std::uint64_t tick) {
    ExactTime now = now_;
    now.advance(tick - tick_, tempo_);
    now_ = now;
    tick_ = tick;
    return now;
  }
  void setTempo(std::uint32_t tempo) { tempo_ = tempo; }

 private:
  ExactTime now_;
  std::uint64_t tick_ = 0;
  std::uint64_t tempo_ = kDefaultTempo;
};

}  // namespace

// Where a walk takes its events from, in the order they play. An event
// handed over stays in place until the events of the next tick but one
// are reached, so that an instant's views of them hold while it is out.
class TimelineWalk::Source {
 public:
  virtual ~Source() = default;
  virtual bool done() const = 0;
  // The tick of the next event on the merged timeline; only when not done.
  virtual std::uint64_t nextTick() const = 0;
  // The next events, at that tick, that stand one after another: at least
  // one. Taken a run at a time, a walk asks for each event once per run.
  virtual std::span<const Event> run() const = 0;
  // Passes over the first `count` events of the run.
  virtual void pass(std::size_t count) = 0;
  // The tempo that `e`, handed over, sets.
  virtual std::optional<std::uint32_t> tempoOf(const Event& e) const = 0;
  // The data of `e`, handed over, a meta or system-exclusive event.
  virtual std::span<const std::uint8_t> bytesOf(const Event& e) const = 0;
};

namespace {

// The events of all tracks in the order they play: by tick, and at one tick
// in the order of the tracks and within a track in file order. Format 2
// tracks play one after another, each from where the one before ended.
class Merge final : public TimelineWalk::Source {
 public:
  explicit Merge(const MidiFile& file) : file_(file) {
    std::uint64_t offset = 0;
    for (std::size_t t = 0; t < file.tracks.size(); ++t) {
      const std::vector<Event>& events = file.tracks[t].events;
      if (!events.empty()) {
        cursors_.push_back({events.data(), events.data() + events.size(), offset, t, 0});
        cursors_.back().tick = cursors_.back().at->tick + offset;
      }
      if (file.format == 2) offset += file.tracks[t].endTick;
    }
    // In sequence, tracks never interleave: the cursors are taken in order.
    sequential_ = file.format == 2 || cursors_.size() == 1;
    if (sequential_) {
      std::reverse(cursors_.begin(), cursors_.end());
    } else {
      std::make_heap(cursors_.begin(), cursors_.end(), later);
    }
  }

  bool done() const override { return cursors_.empty(); }
  std::uint64_t nextTick() const override { return front().tick; }
  // The front track's events at the tick: they all play before any other
  // track's, which ties at the tick put after it.
  std::span<const Event> run() const override {
    const Cursor& c = front();
    const Event* last = c.at + 1;
    while (last != c.end && last->tick == c.at->tick) ++last;
    return {c.at, last};
  }
  std::optional<std::uint32_t> tempoOf(const Event& e) const override {
    return usableTempo(file_, e);
  }
  std::span<const std::uint8_t> bytesOf(const Event& e) const override { return file_.bytesOf(e); }
  void pass(std::size_t count) override {
    if (sequential_) {
      Cursor& last = cursors_.back();
      if ((last.at += count) == last.end) {
        cursors_.pop_back();
      } else {
        last.tick = last.at->tick + last.offset;
      }
      return;
    }
    Cursor top = cursors_.front();
    if ((top.at += count) == top.end) {
      std::pop_heap(cursors_.begin(), cursors_.end(), later);
      cursors_.pop_back();
      return;
    }
    top.tick = top.at->tick + top.offset;
    sinkFromTop(top);
  }

 private:
  struct Cursor {
    const Event* at;
    const Event* end;
    std::uint64_t offset;  // of the track on the merged timeline
    std::size_t track;
    std::uint64_t tick;  // of `at` on the merged timeline, kept to spare a load per comparison
  };
  // The heap's order: the cursor that plays first is on top.
  static bool later(const Cursor& a, const Cursor& b) {
    return a.tick != b.tick ? a.tick > b.tick : a.track > b.track;
  }
  const Cursor& front() const { return sequential_ ? cursors_.back() : cursors_.front(); }

  // The top cursor, moved on, sinks to its place. Often it stays on top
  // (a track's events at one tick), which costs two comparisons, where
  // taking it out and putting it back would cost a climb and a descent.
  void sinkFromTop(const Cursor& moved) {
    const std::size_t size = cursors_.size();
    std::size_t hole = 0;
    for (std::size_t child = 1; child < size; child = 2 * hole + 1) {
      if (child + 1 < size && later(cursors_[child], cursors_[child + 1])) ++child;
      if (!later(moved, cursors_[child])) break;
      cursors_[hole] = cursors_[child];
      hole = child;
    }
    cursors_[hole] = moved;
  }

  const MidiFile& file_;
  std::vector<Cursor> cursors_;
  bool sequential_ = false;
};

// A track of a held file, its events decoded from the bytes held.
class HeldTrack {
 public:
  HeldTrack(const MidiFile& file, std::size_t track) : events_(file, track) {}
  bool next(Event& e) { return events_.next(e); }
  // The data of meta and sysex events stay in the file's bytes.
  static constexpr bool kCopiesData = false;
  std::span<const std::uint8_t> bytesOf(const Event&) const { return {}; }

 private:
  HeldEvents events_;
};

// A track of a scanned file read again from the file, through a window of
// its own on it with a small buffer; every event is read with the checks of
// the first read. A fault, or a count unlike the scan's, means that the file
// changed in between.
class RereadTrack {
 public:
  // Through a window of `block` bytes on the file of `file`.
  RereadTrack(const InStream& file, const MidiFile& scanned, std::size_t track, std::size_t block)
      : in_(file.windowAt(scanned.tracks.at(track).eventsStart, block)),
        count_(scanned.tracks[track].eventCount) {
    if (!in_) throw MidiError("the file cannot be read again by tracks");
    reader_ = std::make_unique<TrackEventReader>(*in_, scanned.tracks[track], track);
  }
  // From `in` itself, which stands at the track's first event.
  RereadTrack(InStream& in, const MidiFile& scanned, std::size_t track)
      : reader_(std::make_unique<TrackEventReader>(in, scanned.tracks.at(track), track)),
        count_(scanned.tracks[track].eventCount) {}
  bool next(Event& e) {
    bool more = false;
    try {
      more = reader_->next(e);
    } catch (const MidiError&) {
      throw changed();
    }
    if (more ? ++read_ > count_ : read_ != count_) throw changed();
    return more;
  }
  // The data of the event last read, which the next read replaces.
  static constexpr bool kCopiesData = true;
  std::span<const std::uint8_t> bytesOf(const Event& e) const { return reader_->bytesOf(e); }

 private:
  static MidiError changed() { return MidiError(kFileChanged); }

  std::unique_ptr<InStream> in_;  // the window, if the track has one
  std::unique_ptr<TrackEventReader> reader_;
  std::size_t count_;  // the events that the scan found
  std::size_t read_ = 0;
};

// The events of every track in the order that Merge hands over those of a
// parsed file, each track's decoded or read as the merge reaches them: a
// cursor per track holds the event it stands at, and the events of two ticks
// are held, the one handed over and the next (with their data, where the
// track reader keeps only the last event's).
template <typename TrackReader>
class TrackMerge final : public TimelineWalk::Source {
 public:
  // `open(t)` makes the reader of track t.
  template <typename Open>
  TrackMerge(const MidiFile& file, EventFilter keep, Open open)
      : file_(file), keep_(std::move(keep)) {
    std::uint64_t offset = 0;
    for (std::size_t t = 0; t < file.tracks.size(); ++t) {
      Cursor cursor{std::make_unique<TrackReader>(open(t)), {}, offset, 0};
      if (advance(cursor)) cursors_.push_back(std::move(cursor));
      if (file.format == 2) offset += file.tracks[t].endTick;
    }
    // In sequence, tracks never interleave: the cursors are taken in order.
    sequential_ = file.format == 2 || cursors_.size() == 1;
    if (!sequential_ && cursors_.size() > kScannedTracks) {
      for (std::size_t i = 0; i < cursors_.size(); ++i) heap_.push_back({cursors_[i].tick, i});
      std::make_heap(heap_.begin(), heap_.end(), later);
    }
    load();
  }

  bool done() const override { return at_ == ticks_[current_].events.size(); }
  std::uint64_t nextTick() const override { return ticks_[current_].tick; }
  std::span<const Event> run() const override {
    return std::span<const Event>(ticks_[current_].events).subspan(at_);
  }
  std::optional<std::uint32_t> tempoOf(const Event& e) const override {
    return e.isMeta(kMetaTempo) ? usableTempo(e, bytesOf(e)) : std::nullopt;
  }
  std::span<const std::uint8_t> bytesOf(const Event& e) const override {
    if constexpr (!TrackReader::kCopiesData) {
      return file_.bytesOf(e);
    } else {
      for (const Tick& held : ticks_) {
        if (!held.events.empty() && &e >= held.events.data() &&
            &e < held.events.data() + held.events.size()) {
          return {held.data.data() + e.payloadStart, e.payloadLength};
        }
      }
      return {};
    }
  }
  void pass(std::size_t count) override {
    if ((at_ += count) < ticks_[current_].events.size()) return;
    current_ ^= 1u;
    load();
  }

 private:
  struct Cursor {
    std::unique_ptr<TrackReader> events;
    Event ahead;           // the next event to hand over
    std::uint64_t offset;  // of the track on the merged timeline
    std::uint64_t tick;    // of `ahead` there
    bool ended = false;    // past its last event kept, where the cursors are scanned
  };
  // Up to this many tracks, each tick's tracks are found by looking at every
  // cursor, twice a tick, where a heap would be put in order again after
  // every event; beyond it, the heap's steps grow only as the log of them.
  static constexpr std::size_t kScannedTracks = 16;
  // A cursor's place in the heap, by the tick of its next event.
  struct Entry {
    std::uint64_t tick;
    std::size_t cursor;  // cursors are in track order
  };
  // The heap's order: the cursor that plays first is on top.
  static bool later(const Entry& a, const Entry& b) {
    return a.tick != b.tick ? a.tick > b.tick : a.cursor > b.cursor;
  }

  struct Tick {
    std::uint64_t tick = 0;  // on the merged timeline
    std::vector<Event> events;
    std::vector<std::uint8_t> data;  // of its meta and sysex events, where copied
  };

  // The cursor's next event that the filter keeps; false after its last.
  bool advance(Cursor& cursor) const {
    while (cursor.events->next(cursor.ahead)) {
      if (!keep_ || keep_(cursor.ahead)) {
        cursor.tick = cursor.ahead.tick + cursor.offset;
        return true;
      }
    }
    return false;
  }

  // The cursor's event into the tick, with its data where the reader keeps
  // only the last event's; then the cursor moves on.
  bool take(Tick& into, Cursor& cursor) {
    into.events.push_back(cursor.ahead);
    if constexpr (TrackReader::kCopiesData) {
      if (cursor.ahead.kind == EventKind::kChannel) return advance(cursor);  // no data
      const std::span<const std::uint8_t> data = cursor.events->bytesOf(cursor.ahead);
      Event& held = into.events.back();
      held.payloadStart = static_cast<std::uint32_t>(into.data.size());
      into.data.insert(into.data.end(), data.begin(), data.end());
    }
    return advance(cursor);
  }

  // The events of the next tick into the current place.
  void load() {
    Tick& into = ticks_[current_];
    into.events.clear();
    into.data.clear();
    at_ = 0;
    if (sequential_) {
      loadInSequence(into);
    } else {
      loadMerged(into);
    }
  }

  void loadInSequence(Tick& into) {
    if (active_ == cursors_.size()) return;
    into.tick = cursors_[active_].tick;
    while (active_ < cursors_.size() && cursors_[active_].tick == into.tick) {
      if (!take(into, cursors_[active_])) ++active_;
    }
  }

  void loadMerged(Tick& into) {
    if (cursors_.size() <= kScannedTracks) {
      loadScanned(into);
      return;
    }
    if (heap_.empty()) return;
    into.tick = heap_.front().tick;
    while (!heap_.empty() && heap_.front().tick == into.tick) {
      Cursor& cursor = cursors_[heap_.front().cursor];
      if (take(into, cursor)) {
        sinkFromTop({cursor.tick, heap_.front().cursor});
      } else {
        std::pop_heap(heap_.begin(), heap_.end(), later);
        heap_.pop_back();
      }
    }
  }

  // The earliest tick of the cursors, then each cursor's events at it in
  // the order of the tracks: the order the heap gives.
  void loadScanned(Tick& into) {
    bool any = false;
    std::uint64_t earliest = 0;
    for (const Cursor& cursor : cursors_) {
      if (cursor.ended || (any && cursor.tick >= earliest)) continue;
      earliest = cursor.tick;
      any = true;
    }
    if (!any) return;
    into.tick = earliest;
    for (Cursor& cursor : cursors_) {
      while (!cursor.ended && cursor.tick == earliest) cursor.ended = !take(into, cursor);
    }
  }

  // The top entry, moved on, sinks to its place: often it stays on top (a
  // track's events at one tick), which costs two comparisons.
  void sinkFromTop(const Entry& moved) {
    const std::size_t size = heap_.size();
    std::size_t hole = 0;
    for (std::size_t child = 1; child < size; child = 2 * hole + 1) {
      if (child + 1 < size && later(heap_[child], heap_[child + 1])) ++child;
      if (!later(moved, heap_[child])) break;
      heap_[hole] = heap_[child];
      hole = child;
    }
    heap_[hole] = moved;
  }

  const MidiFile& file_;
  EventFilter keep_;
  std::vector<Cursor> cursors_;  // of the tracks with events kept, in order
  std::vector<Entry> heap_;      // the cursors not at their end, merged, beyond kScannedTracks
  bool sequential_ = false;
  std::size_t active_ = 0;  // in sequence: the cursor being read
  std::array<Tick, 2> ticks_;
  unsigned current_ = 0;  // the place of the tick being handed over
  std::size_t at_ = 0;    // its next event
};

// The buffer of each track's window when a file is read again by tracks:
// a block each for a few tracks, less for many, so that all take at most
// about a megabyte.
std::size_t windowBlock(std::size_t tracks) {
  constexpr std::size_t kAllWindows = std::size_t{1} << 20;
  return std::clamp<std::size_t>(kAllWindows / std::max<std::size_t>(tracks, 1), 512,
                                 InStream::kBlock);
}
// The latest end of track on the merged timeline: format 2 tracks end one
// after another.
std::uint64_t latestEndTick(const MidiFile& file) {
  std::uint64_t latest = 0;
  for (std::size_t t = 0, offset = 0; t < file.tracks.size(); ++t) {
    latest = std::max<std::uint64_t>(latest, offset + file.tracks[t].endTick);
    if (file.format == 2) offset += file.tracks[t].endTick;
  }
  return latest;
}

}  // namespace

// One walk along the timeline: an instant gathered, paired and handed over,
// and its tempo events followed before the next is gathered.
class TimelineWalk::State {
 public:
  State(const MidiFile& file, std::unique_ptr<Source> source)
      : source_(std::move(source)), merge_(*source_), clock_(file.division) {
    totals_.endTick = latestEndTick(file);
  }

  bool next(InstantView& instant) {
    if (handedOver_) followTempo();
    handedOver_ = false;
    if (merge_.done()) {
      walked_ = true;
      return false;
    }
    instant = nextInstant();
    handedOver_ = true;
    return true;
  }

  const Source& source() const { return *source_; }

  TimelineTotals finish() {
    if (walked_) {
      totals_.end = clock_.advanceTo(std::max(totals_.endTick, lastTick_));
    }
    return std::move(totals_);
  }

 private:
  // Every event at the next tick, sorted by what it does there.
  InstantView nextInstant() {
    InstantView instant;
    instant.tick = merge_.nextTick();
    lastTick_ = instant.tick;
    instant.time = clock_.advanceTo(instant.tick);
    offs_.clear();
    ons_.clear();
    others_.clear();
    leftOut_.clear();
    while (!merge_.done() && merge_.nextTick() == instant.tick) {
      const std::span<const Event> run = merge_.run();
      for (const Event& e : run) take(e);
      merge_.pass(run.size());
    }
    keepOns();
    instant.offs = offs_;
    instant.ons = kept_;
    instant.others = others_;
    instant.leftOut = leftOut_;
    return instant;
  }

  void take(const Event& e) {
    if (e.isNoteOn()) {
      ons_.push_back(&e);
      ++onsHere_[noteKey(e.channel(), e.data[0])];
    } else if (e.isNoteOff()) {
      pairOff(e);
    } else {
      others_.push_back(&e);
    }
  }

  // A note-off ends a note sounding before this instant, else one that
  // starts here, else none.
  void pairOff(const Event& e) {
    const unsigned key = noteKey(e.channel(), e.data[0]);
    if (sounding_[key] > 0) {
      --sounding_[key];
      offs_.push_back(&e);
    } else if (onsHere_[key] > endedHere_[key]) {
      // An off for a note that starts at this very instant: with the offs
      // first the note would hang, so the note is left out.
      ++endedHere_[key];
      leftOut_.push_back(&e);
      keepLeftOut(LeftOutNote::Reason::kZeroLength, totals_.leftOut.zeroLength, e);
    } else {
      leftOut_.push_back(&e);
      keepLeftOut(LeftOutNote::Reason::kStrayOff, totals_.leftOut.strayOffs, e);
    }
  }

  // Counts a note left out for `reason`, and keeps the first few by place.
  void keepLeftOut(LeftOutNote::Reason reason, std::size_t& count, const Event& off) {
    if (++count > kLeftOutKept) return;
    totals_.leftOut.first.push_back({reason, off.track, off.offset, off.tick,
                                     static_cast<std::uint8_t>(off.channel()), off.data[0]});
  }

  // The note-ons of the instant that sound on: the first ons of a key are
  // the ones that its offs here have ended.
  void keepOns() {
    kept_.clear();
    for (const Event* e : ons_) {
      const unsigned key = noteKey(e->channel(), e->data[0]);
      if (endedHere_[key] > 0) {
        --endedHere_[key];
        leftOut_.push_back(e);
      } else {
        kept_.push_back(e);
        ++sounding_[key];
      }
      onsHere_[key] = 0;
    }
  }

  // A tempo event takes effect after the instant it stands at.
  void followTempo() {
    for (const Event* e : others_) {
      if (const std::optional<std::uint32_t> tempo = merge_.tempoOf(*e)) clock_.setTempo(*tempo);
    }
  }

  std::unique_ptr<Source> source_;
  Source& merge_;
  Clock clock_;
  TimelineTotals totals_;
  std::uint64_t lastTick_ = 0;
  bool handedOver_ = false;  // an instant is out whose tempo events are still to follow
  bool walked_ = false;      // next() has found no more
  // Per channel and note: the notes sounding before this instant, less
  // those that an off here has ended already; the note-ons seen here; and
  // how many of those, from the first, an off here has paired with.
  std::array<std::uint32_t, kNoteKeys> sounding_{};
  std::array<std::uint32_t, kNoteKeys> onsHere_{};
  std::array<std::uint32_t, kNoteKeys> endedHere_{};
  // The events of the instant, by what they do there.
  std::vector<const Event*> offs_;
  std::vector<const Event*> ons_;
  std::vector<const Event*> kept_;
  std::vector<const Event*> others_;
  std::vector<const Event*> leftOut_;
};

namespace {

std::unique_ptr<TimelineWalk::Source> sourceOf(const MidiFile& file, EventFilter keep) {
  if (file.held) {
    return std::make_unique<TrackMerge<HeldTrack>>(
        file, std::move(keep), [&](std::size_t t) { return HeldTrack(file, t); });
  }
  if (keep) throw std::invalid_argument("only the walk of a held file takes a filter");
  return std::make_unique<Merge>(file);
}

// A scanned file read again: one track from `in` itself, several through a
// window each on its file.
std::unique_ptr<TimelineWalk::Source> rereadSourceOf(InStream& in, const MidiFile& scanned) {
  const std::size_t block = windowBlock(scanned.tracks.size());
  return std::make_unique<TrackMerge<RereadTrack>>(scanned, EventFilter{}, [&](std::size_t t) {
    return scanned.tracks.size() == 1 ? RereadTrack(in, scanned, t)
                                      : RereadTrack(in, scanned, t, block);
  });
}

}  // namespace

TimelineWalk::TimelineWalk(const MidiFile& file, EventFilter keep)
    : state_(std::make_unique<State>(file, sourceOf(file, std::move(keep)))) {}

TimelineWalk::TimelineWalk(InStream& in, const MidiFile& scanned)
    : state_(std::make_unique<State>(scanned, rereadSourceOf(in, scanned))) {}
TimelineWalk::~TimelineWalk() = default;
TimelineWalk::TimelineWalk(TimelineWalk&&) noexcept = default;
TimelineWalk& TimelineWalk::operator=(TimelineWalk&&) noexcept = default;

bool TimelineWalk::next(InstantView& instant) {
  return state_->next(instant);
}

TimelineTotals TimelineWalk::finish() {
  return state_->finish();
}

std::span<const std::uint8_t> TimelineWalk::bytesOf(const Event& e) const {
  return state_->source().bytesOf(e);
}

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

ExactTime ExactTime::after(std::uint64_t ticks, std::uint32_t tempo) const {
  ExactTime later = *this;
  later.advance(ticks, tempo);
  return later;
}

TimelineTotals walkTimeline(const MidiFile& file,
                            const std::function<bool(const InstantView&)>& visit) {
  return walkTimeline(file, {}, visit);
}

TimelineTotals walkTimeline(const MidiFile& file, EventFilter keep,
                            const std::function<bool(const InstantView&)>& visit) {
  TimelineWalk walk(file, std::move(keep));
  InstantView instant;
  while (walk.next(instant)) {
    if (!visit(instant)) break;
  }
  return walk.finish();
}

InstantView viewOf(const Instant& instant) {
  return {instant.tick, instant.time, instant.offs, instant.ons, instant.others, {}};
}

Timeline buildTimeline(const MidiFile& file) {
  // The instants point at the events, which a held file's walk does not keep.
  if (file.held) throw std::invalid_argument("a held file's timeline cannot be held");
  Timeline timeline;
  TimelineTotals totals = walkTimeline(file, [&](const InstantView& view) {
    timeline.instants.push_back({view.tick,
                                 view.time,
                                 {view.offs.begin(), view.offs.end()},
                                 {view.ons.begin(), view.ons.end()},
                                 {view.others.begin(), view.others.end()}});
    return true;
  });
  timeline.end = totals.end;
  timeline.endTick = totals.endTick;
  timeline.leftOut = std::move(totals.leftOut);
  return timeline;
}

}  // namespace notepack
