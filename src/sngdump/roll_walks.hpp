// The walks of a song's records that a piano roll is drawn from, each over
// the records played again and holding only what the instant needs: the
// count of notes sounding step by step, the stretches with more notes than
// the driver plays, and the share of its key's lane that each note gets where
// notes of one pitch overlap (a byte a note, kept for the walk that draws
// the notes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "piano_roll_layout.hpp"
#include "roll_survey.hpp"
#include "song_replay.hpp"

namespace notepack::sngdump {

// Notes sounding from `from` up to `to` (seconds): `level` after every
// record at `from` is played, `peak` the most at that instant while its
// records are played in order.
struct CountStep {
  double from = 0;
  double to = 0;
  int level = 0;
  int peak = 0;
};

// A stretch with more notes sounding than the driver plays; `from == to` for
// an instant.
struct OverLimit {
  double from = 0;
  double to = 0;
  int most = 0;
};

// Every step of the count, in order, each lasting until the next starts and
// the last to the end of the picture.
void forEachCountStep(const RollLayout& layout, const RollSurvey& survey, const SongReplay& replay,
                      const std::function<void(const CountStep&)>& take);

// Every stretch over the limit, in order; none are looked for in a song whose
// survey found none.
void forEachOverLimit(const RollLayout& layout, const RollSurvey& survey, const SongReplay& replay,
                      const std::function<void(const OverLimit&)>& take);

// A note's share of its key's lane: `index` of `count` side-by-side strips,
// so that notes of one pitch sounding together are all seen.
struct LaneShare {
  unsigned index = 0;
  unsigned count = 1;
  // Where a later note is drawn over it, in seconds: it is drawn up to here.
  double coveredAt = std::numeric_limits<double>::infinity();
};

// The shares of every note, in note-on order.
class LaneShares {
 public:
  std::size_t size() const { return packed_.size(); }
  LaneShare operator[](std::size_t note) const;

 private:
  friend LaneShares shareLanes(const RollLayout&, const RollSurvey&, const SongReplay&);
  // The strip in the low bits, the count less one above them.
  std::vector<std::uint8_t> packed_;
  // The notes that a later one covers, and where, by note.
  std::vector<std::pair<std::size_t, std::int64_t>> covered_;
};

// Each cluster of overlapping notes of one lane is cut into as many strips
// as it has notes at once, up to eight, and each note takes the lowest strip
// free at its start; notes overlap where they do on the picture.
LaneShares shareLanes(const RollLayout& layout, const RollSurvey& survey, const SongReplay& replay);

}  // namespace notepack::sngdump
