#include "fit_timeline.hpp"

#include <optional>

#include "delay.hpp"
#include "smf.hpp"

namespace notepack::midiprep {

void InstantTicks::push(std::uint64_t tick) {
  const std::uint64_t step = tick - last_;
  last_ = tick;
  if (step < kLongStep) {
    steps_.push_back(static_cast<std::uint32_t>(step));
    return;
  }
  steps_.push_back(kLongStep);
  longSteps_.push_back(step);
}

std::uint64_t InstantTicks::Reader::next() {
  const std::uint32_t step = ticks_.steps_[at_++];
  tick_ += step != kLongStep ? step : ticks_.longSteps_[nextLong_++];
  return tick_;
}

void EventOffsets::reserve(std::size_t count) {
  if (wide_) {
    wide_offsets_.reserve(count);
  } else {
    narrow_.reserve(count);
  }
}

void EventOffsets::push(std::uint64_t offset) {
  if (wide_) {
    wide_offsets_.push_back(offset);
  } else {
    narrow_.push_back(static_cast<std::uint32_t>(offset));
  }
}

void EventOffsets::set(std::size_t k, std::uint64_t offset) {
  if (wide_) {
    wide_offsets_[k] = offset;
  } else {
    narrow_[k] = static_cast<std::uint32_t>(offset);
  }
}

NotesLeftOut leftOutUpTo(const NotesLeftOut& all, const std::vector<LeftOutAt>& at,
                         std::uint32_t last) {
  NotesLeftOut out;
  for (const LeftOutAt& here : at) {
    if (here.instant > last) break;
    out.zeroLength += here.zeroLength;
    out.strayOffs += here.strayOffs;
  }
  // The first few of each reason were kept in the order the walk met them:
  // those up to the stop are the first of each, as many as it counted.
  std::size_t zeroLength = 0;
  std::size_t strayOffs = 0;
  for (const LeftOutNote& note : all.first) {
    std::size_t& kept = note.reason == LeftOutNote::Reason::kZeroLength ? zeroLength : strayOffs;
    const std::size_t walked =
        note.reason == LeftOutNote::Reason::kZeroLength ? out.zeroLength : out.strayOffs;
    if (kept < walked) {
      out.first.push_back(note);
      ++kept;
    }
  }
  return out;
}

InstantClock::InstantClock(const MidiFile& others, const InstantTicks& ticks)
    : file_(others), ticks_(ticks), count_(ticks.size()), others_(others), tempo_(kDefaultTempo) {
  time_.divisor = std::uint64_t{others.division} * kUnitMicroseconds;
  morePending_ = others_.next(pending_);
}

bool InstantClock::next(InstantView& instant) {
  // The other events handed over last stay in place until now.
  if (pendingOut_) morePending_ = others_.next(pending_);
  pendingOut_ = false;
  if (at_ == count_) return false;
  const std::uint64_t tick = ticks_.next();
  // Stepped in a copy, which the view takes: read back whole from the
  // clock just stored a part at a time, the time would wait for the stores.
  ExactTime now = time_;
  now.advance(tick - tick_, tempo_);
  time_ = now;
  tick_ = tick;
  ++at_;
  // Set a part at a time: a whole new view would be cleared in memory first.
  instant.tick = tick;
  instant.time = now;
  instant.offs = {};
  instant.ons = {};
  instant.others = {};
  instant.leftOut = {};
  if (!morePending_ || pending_.tick != tick) return true;
  instant.others = pending_.others;
  // A tempo event takes effect after the instant it stands at.
  for (const Event* e : pending_.others) {
    if (const std::optional<std::uint32_t> tempo = usableTempo(file_, *e)) tempo_ = *tempo;
  }
  pendingOut_ = true;
  return true;
}

}  // namespace notepack::midiprep
