// What a song's note records make the driver play: which notes sound when,
// and what looks wrong. Records are fed one at a time as they are read, so
// that a listing needs no memory for them; a sound keeps the notes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "general_midi.hpp"
#include "note_queues.hpp"
#include "smf.hpp"
#include "song_reader.hpp"

namespace notepack::sngdump {

inline const char* eventName(std::uint8_t status) {
  return (status & 0xF0) == kNoteOn ? "note-on" : "note-off";
}

// The channels that play drums, a bit per channel: channel 9 unless the
// command line names others.
inline constexpr std::uint16_t kDefaultDrumChannels = 1u << kDrumChannel;

inline bool isDrumChannel(std::uint16_t drumChannels, unsigned channel) {
  return (drumChannels >> (channel & 15) & 1u) != 0;
}

// A note as the reports and the picture name it: its drum sound on a drum
// channel ("Bass Drum 1 (36)"), else its pitch ("C2").
std::string noteLabel(std::uint16_t drumChannels, unsigned channel, unsigned note);

// noteLabel's names, each made once and then looked up: a listing names
// every record, and the names are few.
class NoteLabels {
 public:
  explicit NoteLabels(std::uint16_t drumChannels) : drumChannels_(drumChannels) {}
  // What noteLabel(drumChannels, channel, note) returns, for notes up to 255.
  std::string_view operator()(unsigned channel, std::uint8_t note) {
    const bool drum = isDrumChannel(drumChannels_, channel);
    std::string& name = (drum ? drums_ : pitches_)[note];
    // No name is empty, so an empty one is one not made yet.
    if (name.empty()) name = noteLabel(drumChannels_, channel, note);
    return name;
  }

 private:
  std::uint16_t drumChannels_;
  std::array<std::string, 256> pitches_;
  std::array<std::string, 256> drums_;
};

// A note with its number and channel: "C2 (36) on channel 1", "Bass Drum 1
// (36) on channel 9".
std::string describeNote(std::uint16_t drumChannels, unsigned channel, unsigned note);

// A note from its note-on to the note-off that ends it.
struct Note {
  unsigned channel = 0;
  unsigned note = 0;
  std::int64_t start = 0;     // units
  std::int64_t end = 0;       // units; the song's end when never released
  std::size_t onRecord = 0;   // index of the note-on record
  std::size_t offRecord = 0;  // of the note-off; the record count when never released
  bool released = true;
};

// A moment with more notes sounding than the driver plays.
struct Crowd {
  std::size_t record = 0;  // the note-on that made it
  std::int64_t time = 0;   // units
  int sounding = 0;
};

// A note-off of a note that is not sounding.
struct StrayOff {
  std::size_t record = 0;
  std::int64_t time = 0;  // units
  std::uint8_t channel = 0;
  std::uint8_t note = 0;
};

// The closing record that midiprep writes when the song's end comes after
// its last note: a final note-off of a key not sounding, whose delay holds
// the rest to the end and which sounds nothing.
struct RestToEnd {
  std::size_t record = 0;
  std::int64_t units = 0;  // its delay: the rest's length
};

// How many places a report names of each kind of fault; the rest are counted.
inline constexpr std::size_t kPlacesShown = 5;

struct Analysis {
  std::size_t records = 0;
  std::vector<Note> notes;    // every note, in note-on order, when kept
  std::vector<Crowd> crowds;  // every note-on above the limit when notes are kept, else the first
  std::size_t crowdCount = 0;
  std::vector<StrayOff> strayOffs;  // the first kPlacesShown
  std::size_t strayOffCount = 0;
  std::vector<Note> hanging;  // the first kPlacesShown notes never released
  std::size_t hangingCount = 0;
  std::array<std::size_t, 16> noteOnsPerChannel{};
  std::int64_t length = 0;     // units up to the last record
  int peak = 0;                // most notes sounding at once
  std::size_t peakRecord = 0;  // where that first happens
  std::int64_t peakTime = 0;   // units
  std::optional<RestToEnd> restToEnd;
};

// Follows the records as the driver plays them. A note-off ends the earliest
// sounding note of its channel and number.
class Analyser {
 public:
  // With `keepNotes`, the analysis holds every note and crowd (for a
  // sound); without, memory grows only with the notes left sounding.
  explicit Analyser(bool keepNotes);
  // Whether a note-off `record` would end a note: whether a note of its
  // channel and number sounds.
  bool ends(const Record& record) const {
    return sounding_.sounds(noteKey(record.channel(), record.note & 0x7Fu));
  }
  // `restToEnd` marks the closing record: the last, a note-off that ends
  // no note.
  void add(const Record& record, bool restToEnd = false);
  // The analysis of everything added; call it once, after the last record.
  Analysis finish();

 private:
  // A sounding note in its key's queue.
  struct Sounding {
    std::uint32_t noteIndex = 0;  // in notes, when kept
    std::int64_t start = 0;
    std::size_t onRecord = 0;
  };

  bool keepNotes_;
  Analysis analysis_;
  int count_ = 0;
  NoteQueues<Sounding> sounding_;
};

// All of it at once, notes kept.
Analysis analyse(const std::vector<Record>& records);

}  // namespace notepack::sngdump
