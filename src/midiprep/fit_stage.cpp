#include "fit_stage.hpp"

#include <algorithm>
#include <optional>

#include "buckets.hpp"
#include "note_queues.hpp"
#include "smf.hpp"
#include "smf_writer.hpp"

namespace notepack::midiprep {

TimelineNotes notesOf(const MidiFile& file) {
  TimelineNotes out;
  // Room for every note-on at once: growing three lists by doubling would
  // hold up to twice their size for a while.
  std::size_t ons = 0;
  for (const Track& track : file.tracks) {
    for (const Event& e : track.events) ons += e.isNoteOn() ? 1 : 0;
  }
  out.notes.reserve(ons);
  out.ons.reserve(ons);
  out.offs.reserve(ons);
  NoteQueues<std::uint32_t> sounding;  // as indices into out.notes
  std::uint32_t at = 0;
  const TimelineTotals totals = walkTimeline(file, [&](const InstantView& instant) {
    const std::uint64_t unit = instant.time.roundedUnits();
    for (const Event* e : instant.offs) {
      const std::optional<std::uint32_t> ended = sounding.pop(noteKey(e->channel(), e->data[0]));
      if (!ended) continue;  // the walk pairs every off it hands over
      const std::uint32_t n = *ended;
      out.notes[n].endAt = at;
      out.notes[n].endUnit = unit;
      out.offs[n] = e;
    }
    for (const Event* e : instant.ons) {
      const auto n = static_cast<std::uint32_t>(out.notes.size());
      out.notes.push_back(
          {at, at, unit, unit, e->channel(), e->data[0], static_cast<std::uint16_t>(e->track)});
      out.ons.push_back(e);
      out.offs.push_back(nullptr);
      sounding.push(noteKey(e->channel(), e->data[0]), n);
    }
    ++at;
    return true;
  });
  // A note left sounding at the end has no note-off to move or leave out;
  // it ends, for the fit, after the last instant.
  const std::uint64_t endUnit = totals.end.roundedUnits();
  for (std::size_t n = 0; n < out.notes.size(); ++n) {
    if (out.offs[n] != nullptr) continue;
    out.notes[n].endAt = at;
    out.notes[n].endUnit = std::max(endUnit, out.notes[n].startUnit);
  }
  return out;
}

InstantSource fittedInstants(const MidiFile& file, const TimelineNotes& notes,
                             const FitResult& fit) {
  if (!fit.changed) {
    return [&file](const std::function<bool(const InstantView&)>& visit) {
      return walkTimeline(file, visit);
    };
  }
  return [&file, &notes, &fit](const std::function<bool(const InstantView&)>& visit) {
    const auto written = [&](std::size_t n) {
      return fit.outcomes[n].fate == Fate::kKept || fit.outcomes[n].fate == Fate::kShortened;
    };
    // The written notes by the instant of their written note-off, those of
    // one instant in the order of their numbers.
    const auto hasOff = [&](std::uint32_t n) {
      return written(n) && (notes.offs[n] != nullptr || fit.outcomes[n].fate == Fate::kShortened);
    };
    std::size_t instants = 0;  // up to the last that a written note-off falls on
    for (std::uint32_t n = 0; n < notes.notes.size(); ++n)
      if (hasOff(n))
        instants = std::max<std::size_t>(instants, std::size_t{fit.outcomes[n].endAt} + 1);
    Buckets<std::uint32_t> byEnd(instants);
    for (std::uint32_t n = 0; n < notes.notes.size(); ++n)
      if (hasOff(n)) byEnd.count(fit.outcomes[n].endAt);
    byEnd.layOut();
    for (std::uint32_t n = 0; n < notes.notes.size(); ++n)
      if (hasOff(n)) byEnd.place(fit.outcomes[n].endAt, n);
    std::vector<const Event*> offs;
    std::vector<const Event*> ons;
    std::uint32_t at = 0;
    // Note-ons come numbered in timeline order, so those of each instant
    // are found by walking along.
    std::size_t nextOn = 0;
    return walkTimeline(file, [&](const InstantView& instant) {
      offs.clear();
      for (const std::uint32_t n : byEnd[at]) {
        // A note that sounded to the end of the song had no note-off; its
        // note-on stands in for one, which is written as a note-off all the same.
        offs.push_back(notes.offs[n] != nullptr ? notes.offs[n] : notes.ons[n]);
      }
      ons.clear();
      for (std::size_t k = 0; k < instant.ons.size(); ++k, ++nextOn) {
        if (written(nextOn)) ons.push_back(instant.ons[k]);
      }
      ++at;
      InstantView fitted = instant;
      fitted.offs = offs;
      fitted.ons = ons;
      return visit(fitted);
    });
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
      out.push_back({from, note.endUnit, note.channel, note.key, notes.ons[n]->data[1]});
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

FitStage fitSong(const MidiFile& file, const FitOptions& options) {
  FitStage stage;
  stage.notes = notesOf(file);
  stage.result = fitVoices(stage.notes.notes, options);
  return stage;
}

}  // namespace notepack::midiprep
