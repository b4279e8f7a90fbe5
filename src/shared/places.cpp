/*
 * Puts places into words, and finds the places of chosen instants in one pass over the timeline.
 * The chosen numbers are sorted, so the walk meets them in order and fills a parallel list; a
 * lookup searches the numbers and takes the place at the same index. Lookups come after noteEnd,
 * whose result answers for numbers without a place.
 */
#include "places.hpp"

#include <algorithm>
#include <utility>

#include "unit_text.hpp"

namespace notepack {

std::string placeText(const EventPlace& place) {
  return "track " + std::to_string(place.track + 1) + ", offset " + std::to_string(place.offset) +
         ", tick " + std::to_string(place.tick);
}

std::string placeText(const SongPlace& place) {
  return secondsText(place.time.seconds()) + " (" + barBeatText(place.barBeat) + ")";
}

SongPlaces::SongPlaces(const MidiFile& file, std::vector<std::uint32_t> instants)
    : SongPlaces(file.division, std::move(instants)) {
  noteEnd(walkTimeline(file, [&](const InstantView& instant) {
    noteInstant(file, instant);
    return true;
  }));
}

SongPlaces::SongPlaces(std::uint16_t division, std::vector<std::uint32_t> instants)
    : instants_(std::move(instants)), counter_(division) {
  // {2, 0, 2, 40} becomes {0, 2, 40}; a repeat left in would stall noteInstant, which passes one
  // number per instant.
  std::sort(instants_.begin(), instants_.end());
  instants_.erase(std::unique(instants_.begin(), instants_.end()), instants_.end());
  places_.reserve(instants_.size());
}

void SongPlaces::noteInstant(const MidiFile& file, const InstantView& instant) {
  // A time signature counts from the instant after its own, as the
  // prepared song's places do.
  if (places_.size() < instants_.size() && instants_[places_.size()] == at_)
    places_.push_back({instant.tick, instant.time, counter_.at(instant.tick)});
  for (const Event* e : instant.others) {
    counter_.noteEvent(file, *e, instant.tick);
  }
  ++at_;
}

void SongPlaces::noteEnd(const TimelineTotals& totals) {
  end_ = {totals.endTick, totals.end, counter_.at(totals.endTick)};
}

SongPlace SongPlaces::operator()(std::uint32_t instant) const {
  const auto it = std::lower_bound(instants_.begin(), instants_.end(), instant);
  if (it == instants_.end() || *it != instant) return end_;
  const auto k = static_cast<std::size_t>(it - instants_.begin());
  // If the walk ended before instant 40, that number has index 2 but only two places exist, so it
  // gets the end.
  return k < places_.size() ? places_[k] : end_;
}

}  // namespace notepack
