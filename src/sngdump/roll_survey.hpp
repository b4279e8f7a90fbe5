// What a piano roll's layout needs of a whole song, gathered as its records
// pass once: the keys that each channel plays, the notes of each channel, the
// most notes sounding, and each note's length, in four bytes a note, for the
// later walks that draw it. Also the count of notes sounding, step by step,
// which those walks follow again.
#pragma once

#include <algorithm>
#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "note_queues.hpp"
#include "song_reader.hpp"

namespace notepack::sngdump {

// Notes sounding from one instant (units) to the next step: `level` after
// every record of the instant is played, `peak` the most while they are
// played in order (a note-on before a note-off at one time counts both).
struct SoundingStep {
  std::int64_t at = 0;
  int level = 0;
  int peak = 0;
};

// The count of notes sounding, as the driver counts it: record by record,
// told each note-on (+1) and each note-off that ends a note (-1) in order.
// An instant whose step would repeat the one before is not a step.
template <typename Step>
class SoundingCount {
 public:
  explicit SoundingCount(Step step) : step_(std::move(step)) {}
  void change(std::int64_t at, int by) {
    if (open_ && at != time_) close();
    if (!open_ || at != time_) {
      time_ = at;
      peak_ = 0;
      open_ = true;
    }
    level_ += by;
    if (by > 0) peak_ = std::max(peak_, level_);
  }
  // After the last record: `unreleased` notes stop at `end`, after every
  // record.
  void finish(std::int64_t end, std::size_t unreleased) {
    for (std::size_t i = 0; i < unreleased; ++i) change(end, -1);
    if (open_) close();
  }

 private:
  void close() {
    peak_ = std::max(peak_, level_);
    if (!(any_ && lastLevel_ == level_ && peak_ == level_))
      step_(SoundingStep{time_, level_, peak_});
    lastLevel_ = level_;
    any_ = true;
  }

  Step step_;
  int level_ = 0;
  int peak_ = 0;
  std::int64_t time_ = 0;
  bool open_ = false;
  int lastLevel_ = 0;
  bool any_ = false;
};

// Which note-offs end a note, by the notes sounding on each key.
class SoundingKeys {
 public:
  // The change that `record` makes to the notes sounding: +1, -1 or none.
  int change(const Record& record) {
    std::uint32_t& sounding = counts_[noteKey(record.channel(), record.note & 0x7Fu)];
    if (record.isNoteOn()) {
      ++sounding;
      return 1;
    }
    if (sounding == 0) return 0;
    --sounding;
    return -1;
  }

 private:
  std::array<std::uint32_t, kNoteKeys> counts_{};
};

// Each note's length in units, in note-on order: four bytes a note, with
// the rare length of 2^32 units or more kept aside.
class NoteLengths {
 public:
  void reserve(std::size_t notes) { lengths_.reserve(notes); }
  // The next note, not yet released.
  void add() { lengths_.push_back(kUnreleased); }
  void release(std::size_t note, std::int64_t length);
  // After the last note: the long ones in order, for looking up.
  void finish() { std::sort(longer_.begin(), longer_.end()); }

  std::size_t size() const { return lengths_.size(); }
  bool released(std::size_t note) const { return lengths_[note] != kUnreleased; }
  // The end of `note`, which starts at `start`; a note never released ends
  // at `songEnd`.
  std::int64_t end(std::size_t note, std::int64_t start, std::int64_t songEnd) const;

 private:
  static constexpr std::uint32_t kUnreleased = 0xFFFFFFFFu;
  static constexpr std::uint32_t kLonger = 0xFFFFFFFEu;
  std::vector<std::uint32_t> lengths_;
  std::vector<std::pair<std::size_t, std::int64_t>> longer_;
};

struct RollSurvey {
  std::size_t records = 0;
  std::int64_t length = 0;  // units up to the last record
  // The note numbers that each channel plays.
  std::array<std::bitset<256>, 16> keys;
  std::array<std::size_t, 16> notesPerChannel{};
  std::size_t notes = 0;
  bool unreleased = false;  // a note is never released
  int mostSounding = 0;     // the highest peak of the count's steps
  bool overLimit = false;   // a step has more notes than the driver plays
  NoteLengths lengths;
};

// Takes the records of a song in order; note-offs pair with the earliest
// sounding note of their channel and number, as the driver plays them.
class RollSurveyor {
 public:
  // Room for `notes` notes, where a bound is known.
  explicit RollSurveyor(std::size_t notes = 0);
  // The count's steps tell the survey held here.
  RollSurveyor(const RollSurveyor&) = delete;
  RollSurveyor& operator=(const RollSurveyor&) = delete;
  void add(const Record& record);
  RollSurvey finish();

 private:
  struct Sounding {
    std::uint32_t note = 0;
    std::int64_t start = 0;
  };
  // What the count's steps tell the survey.
  struct StepTaker {
    RollSurvey* survey;
    void operator()(const SoundingStep& step) const;
  };

  RollSurvey survey_;
  NoteQueues<Sounding> sounding_;
  std::size_t soundingCount_ = 0;
  SoundingCount<StepTaker> count_{StepTaker{&survey_}};
};

// The survey of records in memory.
RollSurvey surveyRecords(const std::vector<Record>& records);

}  // namespace notepack::sngdump
