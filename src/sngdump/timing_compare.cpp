#include "timing_compare.hpp"

#include <cmath>
#include <span>

namespace notepack::sngdump {

bool TimingComparison::within(double ms) const {
  return unmatchedRecords == 0 && unmatchedEvents == 0 && std::fabs(largest) <= ms &&
         !endsEarly(ms);
}

TimingMatcher::TimingMatcher(const MidiTiming& timing)
    : timing_(timing), byKey_(kKeys), matched_(kKeys, 0) {
  for (const MidiNoteEvent& e : timing.notes) byKey_.count(keyOf(e.status, e.note));
  byKey_.layOut();
  for (std::uint32_t i = 0; i < timing.notes.size(); ++i) {
    const MidiNoteEvent& e = timing.notes[i];
    byKey_.place(keyOf(e.status, e.note), i);
  }
  result_.division = timing.division;
}

void TimingMatcher::add(const Record& record, std::size_t index, bool restToEnd) {
  const RecordRef ref{index, record.status, record.note, record.time};
  const unsigned key = keyOf(record.status, record.note);
  result_.songEnd = record.time;
  result_.restToEnd = restToEnd;
  const std::span<const std::uint32_t> events = byKey_[key];
  if (matched_[key] == events.size()) {
    if (restToEnd) return;
    if (result_.unmatchedRecords++ == 0) result_.firstUnmatched = ref;
    return;
  }
  const MidiNoteEvent& e = timing_.notes[events[matched_[key]++]];
  const ExactTime at = timing_.timeOf(e);
  const double difference = at.millisecondsBefore(record.time);
  result_.total += difference;
  if (result_.compared++ == 0 || std::fabs(difference) > std::fabs(result_.largest)) {
    result_.largest = difference;
    result_.largestAt = ref;
    result_.largestMidiMs = at.milliseconds();
  }
}

TimingComparison TimingMatcher::finish() const {
  TimingComparison result = result_;
  result.midiEndMs = timing_.end.milliseconds();
  result.endDifference = timing_.end.millisecondsBefore(result.songEnd);
  result.unmatchedEvents = 0;
  for (unsigned k = 0; k < kKeys; ++k) result.unmatchedEvents += byKey_[k].size() - matched_[k];
  return result;
}

}  // namespace notepack::sngdump
