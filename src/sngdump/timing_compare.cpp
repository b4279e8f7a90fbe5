/*
 * Lets the song's records pull the file's note events along and sums up how far the pairs lie
 * apart. add() looks among the events already held, then reads the file on and holds those that it
 * passes. finish() counts what is still held or unread, so it must follow the last record.
 */
#include "timing_compare.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace notepack::sngdump {

bool TimingComparison::within(double ms) const {
  return unmatchedRecords == 0 && unmatchedEvents == 0 && std::fabs(largest) <= ms &&
         !endsEarly(ms);
}

TimingMatcher::TimingMatcher(MidiNoteStream events) : events_(std::move(events)) {
  result_.division = events_.division();
}

std::optional<TimingMatcher::Pending> TimingMatcher::take(std::uint8_t status, std::uint8_t note) {
  const unsigned key = noteKey(status & 15u, note & 0x7Fu);
  NoteQueues<Pending>& queue = queueOf(status);
  if (std::optional<Pending> ready = queue.pop(key)) {
    --waiting_;
    return ready;
  }
  const bool on = (status & 0xF0) == kNoteOn;
  MidiNoteEvent e;
  while (events_.next(e)) {
    const Pending read{e.units, e.remainder};
    const unsigned readKey = noteKey(e.status & 15u, e.note & 0x7Fu);
    const bool readOn = (e.status & 0xF0) == kNoteOn;
    if (readOn == on && readKey == key) return read;
    // Held in file order, so that a later pop gives the earliest of its key. The count goes up
    // here and down at the pop, and finish() starts from it.
    queueOf(e.status).push(readKey, read);
    mostWaiting_ = std::max(mostWaiting_, ++waiting_);
  }
  return std::nullopt;
}

void TimingMatcher::add(const Record& record, std::size_t index, bool restToEnd) {
  const RecordRef ref{index, record.status, record.note, record.time};
  result_.songEnd = record.time;
  result_.restToEnd = restToEnd;
  const std::optional<Pending> event = take(record.status, record.note);
  if (!event) {
    // The song's end is already noted above, so it is still compared.
    if (restToEnd) return;
    if (result_.unmatchedRecords++ == 0) result_.firstUnmatched = ref;
    return;
  }
  const ExactTime at = events_.timeOf({event->units, event->remainder, 0, 0});
  const double difference = at.millisecondsBefore(record.time);
  result_.total += difference;
  // The first difference is taken even if it is 0, so that largestAt is set; of equal ones the
  // earliest stays.
  if (result_.compared++ == 0 || std::fabs(difference) > std::fabs(result_.largest)) {
    result_.largest = difference;
    result_.largestAt = ref;
    result_.largestMidiMs = at.milliseconds();
  }
}

TimingComparison TimingMatcher::finish() {
  TimingComparison result = result_;
  result.unmatchedEvents = waiting_;
  MidiNoteEvent e;
  while (events_.next(e)) ++result.unmatchedEvents;
  const ExactTime end = events_.end();
  result.midiEndMs = end.milliseconds();
  result.endDifference = end.millisecondsBefore(result.songEnd);
  return result;
}

}  // namespace notepack::sngdump
