#include "roll_walks.hpp"

#include <algorithm>
#include <optional>

#include "sound_driver.hpp"

namespace notepack::sngdump {
namespace {

// Notes of one pitch drawn side by side at most; more would be thinner than
// a pixel, and a file of one note struck over and over would cost time.
constexpr unsigned kMostStrips = 8;
// Lanes that notes share: a pitch's (a note byte up to 255), or, from 128
// on, a drum sound's, as the notes are sorted into them.
constexpr std::size_t kLanes = 128 + 256;

}  // namespace

void forEachCountStep(const RollLayout& layout, const RollSurvey& survey, const SongReplay& replay,
                      const std::function<void(const CountStep&)>& take) {
  // Each step is handed on once the next one starts, which ends it.
  std::optional<CountStep> held;
  SoundingCount count([&](const SoundingStep& s) {
    const double from = unitSeconds(s.at);
    if (held) {
      held->to = from;
      take(*held);
    }
    held = CountStep{from, from, s.level, s.peak};
  });
  SoundingKeys keys;
  std::size_t sounding = 0;
  forEachReplayed(replay, [&](const Record& record) {
    const int by = keys.change(record);
    if (by == 0) return;
    sounding += by > 0 ? 1 : -1;
    count.change(record.time, by);
  });
  count.finish(survey.length, sounding);
  if (held) {
    held->to = std::max(held->from, layout.duration);
    take(*held);
  }
}

void forEachOverLimit(const RollLayout& layout, const RollSurvey& survey, const SongReplay& replay,
                      const std::function<void(const OverLimit&)>& take) {
  if (!survey.overLimit) return;
  // Stretches that meet are one: each is handed on once a later one does
  // not meet it.
  std::optional<OverLimit> held;
  forEachCountStep(layout, survey, replay, [&](const CountStep& s) {
    if (s.peak <= kPolyphonyLimit) return;
    const bool lasts = s.level > kPolyphonyLimit;
    const double to = lasts ? s.to : s.from;
    if (held && held->to == s.from) {
      held->to = std::max(held->to, to);
      held->most = std::max(held->most, s.peak);
      return;
    }
    if (held) take(*held);
    held = OverLimit{s.from, to, s.peak};
  });
  if (held) take(*held);
}

LaneShare LaneShares::operator[](std::size_t note) const {
  LaneShare share;
  share.index = packed_[note] & 7u;
  share.count = (packed_[note] >> 3) + 1u;
  const auto found = std::lower_bound(covered_.begin(), covered_.end(),
                                      std::pair<std::size_t, std::int64_t>(note, 0));
  if (found != covered_.end() && found->first == note) share.coveredAt = unitSeconds(found->second);
  return share;
}

LaneShares shareLanes(const RollLayout& layout, const RollSurvey& survey,
                      const SongReplay& replay) {
  LaneShares shares;
  std::vector<std::uint8_t>& packed = shares.packed_;
  packed.reserve(survey.notes);
  const double minSeconds = kMinNotePixels / layout.pixelsPerSecond;
  struct Active {
    double end;  // where it ends on the picture
    unsigned strip;
    std::size_t note;
  };
  // The notes of a lane that overlap what is sounding, and its cluster: the
  // notes since the lane was last empty, which share its strips.
  struct Lane {
    std::vector<Active> active;
    std::vector<std::uint32_t> cluster;
    unsigned strips = 0;
  };
  std::vector<Lane> lanes(kLanes);
  const auto closeCluster = [&](Lane& lane) {
    for (const std::uint32_t note : lane.cluster) {
      packed[note] = static_cast<std::uint8_t>(packed[note] | (lane.strips - 1) << 3);
    }
    lane.cluster.clear();
    lane.strips = 0;
  };
  forEachReplayed(replay, [&](const Record& r) {
    if (!r.isNoteOn()) return;
    const std::size_t note = packed.size();
    if (note >= survey.lengths.size()) throw SongChanged{};
    Lane& lane = lanes[layout.isDrum(r.channel()) ? 128 + r.note : r.note];
    const double start = unitSeconds(r.time);
    const double end = unitSeconds(survey.lengths.end(note, r.time, survey.length));
    std::erase_if(lane.active, [&](const Active& a) { return a.end <= start; });
    if (lane.active.empty()) closeCluster(lane);
    unsigned strip = 0;
    while (std::any_of(lane.active.begin(), lane.active.end(),
                       [&](const Active& a) { return a.strip == strip; })) {
      ++strip;
    }
    if (strip == kMostStrips) {
      // Every strip is taken: the note goes over the one that ends first.
      const auto first =
          std::min_element(lane.active.begin(), lane.active.end(),
                           [](const Active& a, const Active& b) { return a.end < b.end; });
      strip = first->strip;
      shares.covered_.emplace_back(first->note, r.time);
      lane.active.erase(first);
    }
    lane.active.push_back({std::max(end, start + minSeconds), strip, note});
    packed.push_back(static_cast<std::uint8_t>(strip));
    lane.strips = std::max(lane.strips, strip + 1);
    lane.cluster.push_back(static_cast<std::uint32_t>(note));
  });
  for (Lane& lane : lanes) closeCluster(lane);
  std::sort(shares.covered_.begin(), shares.covered_.end());
  return shares;
}

}  // namespace notepack::sngdump
