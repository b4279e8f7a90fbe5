#include "fit_stage.hpp"

#include <algorithm>
#include <optional>

#include "buckets.hpp"
#include "fit_timeline.hpp"
#include "note_queues.hpp"
#include "smf.hpp"
#include "smf_writer.hpp"

namespace notepack::midiprep {
namespace {

// What the first walk gathers: the notes with what the second walk needs,
// and the file's other events.
struct Gathered {
  TimelineNotes timeline;
  MidiFile others;  // the file's other events, parsed
};

// Whether an offset in the file may need more than 32 bits.
bool wideOffsets(const MidiFile& file) {
  for (const Track& track : file.tracks)
    if (track.chunkEnd > 0xFFFFFFFFu) return true;
  return false;
}

// A file of the same tracks as `file` with no events yet.
MidiFile emptyCopy(const MidiFile& file) {
  MidiFile out;
  out.format = file.format;
  out.division = file.division;
  out.tracks.reserve(file.tracks.size());
  for (const Track& track : file.tracks) {
    out.tracks.push_back({{}, track.endTick, track.eventsStart, track.eventCount, track.chunkEnd});
  }
  return out;
}

// An event other than a note, copied with its bytes into `others`.
void keepOther(const MidiFile& file, const Event& e, MidiFile& others) {
  const std::span<const std::uint8_t> bytes = file.bytesOf(e);
  Event copy = e;
  copy.payloadStart = static_cast<std::uint32_t>(others.payloads.size());
  others.payloads.insert(others.payloads.end(), bytes.begin(), bytes.end());
  others.tracks[e.track].events.push_back(copy);
}

// The note events of one instant into the gathered notes.
void gatherInstant(const InstantView& instant, std::uint32_t at,
                   NoteQueues<std::uint32_t>& sounding, TimelineNotes& timeline) {
  const std::uint64_t unit = instant.time.roundedUnits();
  for (const Event* e : instant.offs) {
    const std::optional<std::uint32_t> ended = sounding.pop(noteKey(e->channel(), e->data[0]));
    if (!ended) continue;  // the walk pairs every off it hands over
    FitNote& note = timeline.notes[*ended];
    note.endAt = at;
    note.endUnit = unit;
    note.offVelocity = e->type() == kNoteOff ? e->data[1] : std::uint8_t{64};
    note.hasOff = true;
    timeline.offOffsets.set(*ended, e->offset);
  }
  for (const Event* e : instant.ons) {
    sounding.push(noteKey(e->channel(), e->data[0]),
                  static_cast<std::uint32_t>(timeline.notes.size()));
    timeline.notes.push_back({at, at, unit, unit, e->channel(), e->data[0],
                              static_cast<std::uint16_t>(e->track), e->data[1], 64, false});
    timeline.onOffsets.push(e->offset);
    timeline.offOffsets.push(e->offset);
  }
  if (!instant.leftOut.empty()) {
    // Each note left out as starting and ending here leaves its note-on
    // out with its note-off; the other note-offs left out are strays.
    LeftOutAt here{at, 0, 0};
    for (const Event* e : instant.leftOut) here.zeroLength += e->isNoteOn() ? 1 : 0;
    here.strayOffs = static_cast<std::uint32_t>(instant.leftOut.size()) - 2 * here.zeroLength;
    timeline.leftOutAt.push_back(here);
  }
}

// The first walk: the notes, the places of their events, the tick of each
// instant, the notes left out at each, and the other events.
Gathered gather(const MidiFile& file, const EventFilter& keep) {
  Gathered out;
  out.others = emptyCopy(file);
  TimelineNotes& timeline = out.timeline;
  timeline.onOffsets = timeline.offOffsets = EventOffsets(wideOffsets(file));
  // Room for as many notes and instants as there are events: what is never
  // used of it is never touched, and growing by doubling would hold the
  // lists twice for a while.
  std::size_t events = 0;
  for (const Track& track : file.tracks) events += track.eventCount;
  timeline.notes.reserve(events);
  timeline.onOffsets.reserve(events);
  timeline.offOffsets.reserve(events);
  timeline.ticks.reserve(events);
  NoteQueues<std::uint32_t> sounding;  // as indices into the notes
  std::uint32_t at = 0;
  timeline.totals = walkTimeline(file, keep, [&](const InstantView& instant) {
    timeline.ticks.push(instant.tick);
    gatherInstant(instant, at, sounding, timeline);
    for (const Event* e : instant.others) keepOther(file, *e, out.others);
    ++at;
    return true;
  });
  // A note left sounding at the end has no note-off to move or leave out;
  // it ends, for the fit, after the last instant.
  const std::uint64_t endUnit = timeline.totals.end.roundedUnits();
  for (FitNote& note : timeline.notes) {
    if (note.hasOff) continue;
    note.endAt = at;
    note.endUnit = std::max(endUnit, note.startUnit);
  }
  return out;
}

// The track whose chunk holds the byte at `offset`; `guess` first.
std::uint16_t trackAt(const MidiFile& file, std::uint64_t offset, std::uint16_t guess) {
  const std::vector<Track>& tracks = file.tracks;
  if (guess < tracks.size() && tracks[guess].eventsStart <= offset &&
      offset < tracks[guess].chunkEnd)
    return guess;
  const auto after =
      std::upper_bound(tracks.begin(), tracks.end(), offset,
                       [](std::uint64_t at, const Track& track) { return at < track.eventsStart; });
  return static_cast<std::uint16_t>(after == tracks.begin() ? 0 : after - tracks.begin() - 1);
}

bool written(const NoteOutcome& outcome) {
  return outcome.fate == Fate::kKept || outcome.fate == Fate::kShortened;
}

// The note events of one instant of the fitted walk, made from the notes:
// what writing them reads of an event, and where it stood in the file.
class InstantNotes {
 public:
  InstantNotes(const MidiFile& file, const TimelineNotes& notes) : file_(file), notes_(notes) {}

  void clear() {
    offs_.clear();
    ons_.clear();
  }
  void addOff(std::uint32_t n) {
    const FitNote& note = notes_.notes[n];
    const std::uint64_t offset = notes_.offOffsets[n];
    offs_.push_back(eventAt(offset, trackAt(file_, offset, note.track),
                            static_cast<std::uint8_t>(kNoteOff | note.channel), note.key,
                            note.offVelocity));
  }
  void addOn(std::uint32_t n) {
    const FitNote& note = notes_.notes[n];
    ons_.push_back(eventAt(notes_.onOffsets[n], note.track,
                           static_cast<std::uint8_t>(kNoteOn | note.channel), note.key,
                           note.velocity));
  }
  // The instant with these note events; its views last until clear().
  void into(InstantView& instant) {
    offViews_ = viewsOf(offs_, std::move(offViews_));
    onViews_ = viewsOf(ons_, std::move(onViews_));
    instant.offs = offViews_;
    instant.ons = onViews_;
  }

 private:
  static Event eventAt(std::uint64_t offset, std::uint16_t track, std::uint8_t status,
                       std::uint8_t key, std::uint8_t velocity) {
    Event e;
    e.offset = offset;
    e.track = track;
    e.status = status;
    e.data[0] = key;
    e.data[1] = velocity;
    return e;
  }
  static std::vector<const Event*> viewsOf(const std::vector<Event>& events,
                                           std::vector<const Event*> views) {
    views.clear();
    for (const Event& e : events) views.push_back(&e);
    return views;
  }

  const MidiFile& file_;
  const TimelineNotes& notes_;
  std::vector<Event> offs_, ons_;
  std::vector<const Event*> offViews_, onViews_;
};

// The written notes by the instant of their written note-off, those of one
// instant in the order of their numbers.
Buckets<std::uint32_t> notesByEnd(const TimelineNotes& notes, const FitResult& fit) {
  const auto hasOff = [&](std::uint32_t n) {
    return written(fit.outcomes[n]) &&
           (notes.notes[n].hasOff || fit.outcomes[n].fate == Fate::kShortened);
  };
  Buckets<std::uint32_t> byEnd(notes.ticks.size() + 1);
  for (std::uint32_t n = 0; n < notes.notes.size(); ++n)
    if (hasOff(n)) byEnd.count(fit.outcomes[n].endAt);
  byEnd.layOut();
  for (std::uint32_t n = 0; n < notes.notes.size(); ++n)
    if (hasOff(n)) byEnd.place(fit.outcomes[n].endAt, n);
  return byEnd;
}

// The walk itself: each instant's other events from the file, its note
// events from the notes.
TimelineTotals walkFitted(const MidiFile& file, const TimelineNotes& notes, const FitResult& fit,
                          const std::function<bool(const InstantView&)>& visit) {
  const Buckets<std::uint32_t> byEnd = notesByEnd(notes, fit);
  InstantClock clock(file, notes.ticks);
  InstantNotes events(file, notes);
  std::vector<std::uint32_t> ending;
  // Note-ons come numbered in timeline order, so those of each instant
  // are found by walking along.
  std::uint32_t nextOn = 0;
  for (InstantView instant; clock.next(instant);) {
    const std::uint32_t at = clock.at();
    events.clear();
    ending.assign(byEnd[at].begin(), byEnd[at].end());
    // Unchanged, the note-offs keep the walk's order: that of the file,
    // the tracks being in the file in their order.
    if (!fit.changed) {
      std::sort(ending.begin(), ending.end(), [&](std::uint32_t a, std::uint32_t b) {
        return notes.offOffsets[a] < notes.offOffsets[b];
      });
    }
    for (const std::uint32_t n : ending) events.addOff(n);
    for (; nextOn < notes.notes.size() && notes.notes[nextOn].startAt == at; ++nextOn) {
      if (written(fit.outcomes[nextOn])) events.addOn(nextOn);
    }
    events.into(instant);
    if (!visit(instant)) {
      // Stopped here: the totals cover what was walked, as the walk's own.
      return {ExactTime{}, notes.totals.endTick,
              leftOutUpTo(notes.totals.leftOut, notes.leftOutAt, at)};
    }
  }
  return notes.totals;
}

}  // namespace

TimelineNotes takeNotes(MidiFile& file, const EventFilter& keep) {
  Gathered gathered = gather(file, keep);
  // The room of the file's events, parsed or held, is let go of.
  file = std::move(gathered.others);
  return std::move(gathered.timeline);
}

InstantSource fittedInstants(const MidiFile& file, const TimelineNotes& notes,
                             const FitResult& fit) {
  return [&file, &notes, &fit](const std::function<bool(const InstantView&)>& visit) {
    return walkFitted(file, notes, fit, visit);
  };
}

std::vector<RemovedSound> removedSound(const TimelineNotes& notes, const FitResult& fit) {
  std::vector<RemovedSound> out;
  for (std::size_t n = 0; n < notes.notes.size(); ++n) {
    const FitNote& note = notes.notes[n];
    const NoteOutcome& outcome = fit.outcomes[n];
    std::uint64_t from = 0;
    if (outcome.fate == Fate::kDropped) {
      from = note.startUnit;
    } else if (outcome.fate == Fate::kShortened) {
      from = outcome.endUnit;
    } else {
      continue;
    }
    if (from < note.endUnit)
      out.push_back({from, note.endUnit, note.channel, note.key, note.velocity});
  }
  std::stable_sort(out.begin(), out.end(), [](const RemovedSound& a, const RemovedSound& b) {
    return a.startUnit < b.startUnit;
  });
  return out;
}

std::vector<std::uint8_t> removedSong(const std::vector<RemovedSound>& removed) {
  Format0Writer song = Format0Writer::retimed(removed.size() * 2 + 1);
  // Note-offs before note-ons at one time, as in every prepared file.
  struct Edge {
    std::uint64_t time;
    bool on;
    std::size_t piece;
  };
  std::vector<Edge> edges;
  edges.reserve(removed.size() * 2);
  for (std::size_t k = 0; k < removed.size(); ++k) {
    edges.push_back({removed[k].startUnit, true, k});
    edges.push_back({removed[k].endUnit, false, k});
  }
  std::stable_sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) {
    return a.time != b.time ? a.time < b.time : a.on < b.on;
  });
  for (const Edge& edge : edges) {
    const RemovedSound& r = removed[edge.piece];
    const auto status =
        static_cast<std::uint8_t>((edge.on ? kNoteOn : kNoteOff) | (r.channel & 15));
    // A silence longer than a delta-time reaches (days) is cut short in
    // what is only a piece to listen to; the pieces stay in order.
    const std::uint64_t time =
        song.reaches(edge.time) ? edge.time : song.lastTime() + kLongestDelta;
    song.event(time, {status, r.key, edge.on ? r.velocity : std::uint8_t{64}});
  }
  return song.finish(song.lastTime());
}

FitStage fitSong(MidiFile& file, const FitOptions& options, const EventFilter& keep) {
  FitStage stage;
  stage.notes = takeNotes(file, keep);
  stage.result = fitVoices(stage.notes.notes, options);
  return stage;
}

}  // namespace notepack::midiprep
