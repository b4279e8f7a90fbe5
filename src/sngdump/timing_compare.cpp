#include "timing_compare.hpp"

#include <cmath>

namespace notepack::sngdump {

bool TimingComparison::within(double ms) const {
  return unmatchedRecords == 0 && unmatchedEvents == 0 && std::fabs(largest) <= ms &&
         !endsEarly(ms);
}

TimingMatcher::TimingMatcher(const MidiTiming& timing)
    : timing_(timing), first_(kKeys + 1, 0), next_(kKeys, 0) {
  // A counting sort of the events by key keeps each key's events in order.
  for (const MidiNoteEvent& e : timing.notes) ++first_[keyOf(e.status, e.note) + 1];
  for (unsigned k = 0; k < kKeys; ++k) first_[k + 1] += first_[k];
  for (unsigned k = 0; k < kKeys; ++k) next_[k] = first_[k];
  byKey_.resize(timing.notes.size());
  std::vector<std::uint32_t> fill(first_.begin(), first_.end() - 1);
  for (std::uint32_t i = 0; i < timing.notes.size(); ++i) {
    const MidiNoteEvent& e = timing.notes[i];
    byKey_[fill[keyOf(e.status, e.note)]++] = i;
  }
  result_.division = timing.division;
}

void TimingMatcher::add(const Record& record, std::size_t index, bool restToEnd) {
  const RecordRef ref{index, record.status, record.note, record.time};
  const unsigned key = keyOf(record.status, record.note);
  result_.songEnd = record.time;
  result_.restToEnd = restToEnd;
  if (next_[key] == first_[key + 1]) {
    if (restToEnd) return;
    if (result_.unmatchedRecords++ == 0) result_.firstUnmatched = ref;
    return;
  }
  const MidiNoteEvent& e = timing_.notes[byKey_[next_[key]++]];
  const ExactTime at = timing_.timeOf(e);
  const double difference = at.millisecondsBefore(record.time);
  result_.total += difference;
  if (result_.compared++ == 0 || std::fabs(difference) > std::fabs(result_.largest)) {
    result_.largest = difference;
    result_.largestAt = ref;
    result_.largestMidiMs = at.seconds() * 1000.0;
  }
}

TimingComparison TimingMatcher::finish() const {
  TimingComparison result = result_;
  result.midiEndMs = timing_.end.seconds() * 1000.0;
  result.endDifference = timing_.end.millisecondsBefore(result.songEnd);
  result.unmatchedEvents = 0;
  for (unsigned k = 0; k < kKeys; ++k) result.unmatchedEvents += first_[k + 1] - next_[k];
  return result;
}

}  // namespace notepack::sngdump
