/*
 * Folds a song's records into a survey one at a time: a note-on queues its index and start by key,
 * and the note-off that ends it pops them to set the length. The same changes feed the sounding
 * count, whose steps write the peak and the limit flag into the survey. Records must come in time
 * order, and finish comes once, last, because it moves the survey out.
 */
#include "roll_survey.hpp"

#include <limits>
#include <optional>

#include "sound_driver.hpp"

namespace notepack::sngdump {

void NoteLengths::release(std::size_t note, std::int64_t length) {
  // The two highest four-byte values serve as marks, so lengths from 2^32 - 2 up go aside.
  if (length < kLonger) {
    lengths_[note] = static_cast<std::uint32_t>(length);
  } else {
    lengths_[note] = kLonger;
    longer_.emplace_back(note, length);
  }
}

std::int64_t NoteLengths::end(std::size_t note, std::int64_t start, std::int64_t songEnd) const {
  const std::uint32_t length = lengths_[note];
  if (length == kUnreleased) return songEnd;
  if (length != kLonger) return start + length;
  // A zero length sorts before the note's real one, so the search lands on its pair, provided
  // finish has sorted them.
  const auto found = std::lower_bound(longer_.begin(), longer_.end(),
                                      std::pair<std::size_t, std::int64_t>(note, 0));
  return start + found->second;
}

void RollSurveyor::StepTaker::operator()(const SoundingStep& step) const {
  survey->mostSounding = std::max(survey->mostSounding, step.peak);
  survey->overLimit = survey->overLimit || step.peak > kPolyphonyLimit;
}

RollSurveyor::RollSurveyor(std::size_t notes) {
  survey_.lengths.reserve(notes);
}

void RollSurveyor::add(const Record& r) {
  ++survey_.records;
  survey_.length = r.time;
  const unsigned key = noteKey(r.channel(), r.note & 0x7Fu);
  if (r.isNoteOn()) {
    survey_.keys[r.channel()].set(r.note);
    ++survey_.notesPerChannel[r.channel()];
    sounding_.push(key, {static_cast<std::uint32_t>(survey_.notes), r.time});
    survey_.lengths.add();
    ++survey_.notes;
    ++soundingCount_;
    count_.change(r.time, +1);
    return;
  }
  const std::optional<Sounding> ended = sounding_.pop(key);
  if (!ended) return;
  survey_.lengths.release(ended->note, r.time - ended->start);
  --soundingCount_;
  count_.change(r.time, -1);
}

RollSurvey RollSurveyor::finish() {
  count_.finish(survey_.length, soundingCount_);
  survey_.unreleased = soundingCount_ > 0;
  survey_.lengths.finish();
  return std::move(survey_);
}

RollSurvey surveyRecords(const std::vector<Record>& records) {
  RollSurveyor surveyor(records.size());
  for (const Record& r : records) surveyor.add(r);
  return surveyor.finish();
}

}  // namespace notepack::sngdump
