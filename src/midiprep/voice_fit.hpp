// Voice fitting: chooses, from the notes of a song, what the driver's few
// voices play, so that no more than a given number of notes sound at once as
// the converter counts them, with the least musical damage. It works on a
// plain list of notes and knows nothing of MIDI bytes; the caller applies the
// outcome to its own events.
//
// What it promises, for a song that does not already fit:
// - Counting: at one instant of the merged timeline note-offs come before
//   note-ons, and the count after the note-ons never exceeds the limit.
// - Nothing invented: a note is kept whole, shortened (its end moves up to
//   the onset instant of the note that took its voice), dropped, or merged
//   into a unison partner. No note moves, grows, changes pitch or appears.
// - A note that starts and ends in one driver unit, which the driver does
//   not sound, is dropped; it takes no part in what follows.
// - Unisons: pitched notes of one key starting in one driver unit sound
//   once, on one channel.
// - Chords: the notes starting in one driver unit are decided together.
// - Top and bass line: a pitched note that at its onset is the highest
//   pitched note sounding (notes starting with it count as sounding; on
//   equal keys the newcomer is the highest) sounds for as long as it stays
//   the highest; likewise the lowest of two or more. With a limit of 1 only
//   the top line is protected.
// Two rules choose the note that gives way when a voice is needed.
//
// By loss (the default): a channel of lower priority gives way before any of
// higher priority, drums and pitched notes alike. Within the lowest rank, a
// doubling (a pitched note whose key already sounds on another channel,
// begun at most 30 ms earlier, and sounds on at least as long) gives way
// first, then the note whose loss is
// least: the sound it loses from the cut on, where sound later than 300 ms
// after its onset counts half; a note dropped whole (a newcomer, or one that
// would keep less than the minimum length) loses all of it, plus 100 ms for
// the onset of a pitched note. On equal loss an inner note of a chord (3 or
// more notes of one channel starting in one unit, neither the highest nor
// the lowest) gives way first, then the higher channel, then the lower key,
// then the later note. A line note is protected only if it stays the line
// for at least the minimum length, and no note is cut shorter than that: it
// is kept whole or dropped. A unison sounds on the channel of the highest
// priority, then of the longest note, then the lower channel.
//
// By time left (as the fit first chose): drum notes give way before pitched
// ones, then lower priority, then the least time left to sound (a
// newcomer's time left is its whole length); on equal terms the higher
// channel, then the higher key, then the later note. A sounding note left
// shorter than the minimum is dropped whole unless it is of a line, which
// is protected however briefly it is the line. A unison sounds as its
// longest note, ties to the lower channel.
//
// Under either rule a newcomer that gives way is dropped, and a song whose
// peak is already within the limit is left exactly as it is.
//
// Taking the least time left is the best choice for sounding time alone:
// the notes left sounding are those reaching furthest. Weighing the loss
// trades a little of that for what a listener hears first: onsets, drum
// hits, the tops of chords, and no clicks of notes cut to slivers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace notepack::midiprep {

// A note as the fit sees it: where it starts and ends on the merged timeline
// (positions of instants in output order) and in whole driver units.
struct FitNote {
  std::uint32_t startAt = 0;  // instant of the note-on
  std::uint32_t endAt = 0;    // instant of the note-off; after startAt
  std::uint64_t startUnit = 0;
  std::uint64_t endUnit = 0;  // not before startUnit
  std::uint8_t channel = 0;
  std::uint8_t key = 0;
  std::uint16_t track = 0;  // carried for reports only
  // Carried for writing the fitted song, in room the alignment leaves: the
  // note-on's velocity, the one its note-off is written with, and whether
  // it has a note-off (not a note sounding to the end of the song).
  std::uint8_t velocity = 0;
  std::uint8_t offVelocity = 64;
  bool hasOff = true;
};

// A million notes are held through the fit; keep them this small.
static_assert(sizeof(FitNote) <= 32);

// The rule that picks the note to give way, as above.
enum class GiveWayRule : std::uint8_t { kLoss, kTime };

struct FitOptions {
  int voices = 7;  // 1 to 7
  GiveWayRule rule = GiveWayRule::kLoss;
  // Drums: outside the lines, never merged, no onset charge; under the rule
  // by time left they give way first.
  std::uint16_t drumChannels = 1u << 9;  // a bit per channel
  // Channels from the most important down; unlisted channels rank below
  // every listed one, equal among themselves.
  std::vector<int> priority;
  int minNoteMs = 30;  // a shortened note must keep at least this
};

enum class Fate : std::uint8_t { kKept, kShortened, kDropped, kMerged };

// Why a note was changed.
enum class Reason : std::uint8_t {
  kNone,          // kept
  kNoUnit,        // it starts and ends in one driver unit
  kUnison,        // merged into a note of its key starting in its unit
  kNewNote,       // a newcomer that gave way, dropped
  kGaveWay,       // a sounding note cut for a newcomer
  kBelowMinimum,  // a sounding note that gave way too soon to keep the minimum
  kDoubling,      // a doubling of another channel's note that gave way first
};

// The reason sits beside the fate, in room the alignment leaves: a million
// outcomes stay 24 bytes each.
struct NoteOutcome {
  Fate fate = Fate::kKept;
  Reason reason = Reason::kNone;
  std::uint32_t endAt = 0;       // the written note-off's instant, if written
  std::uint64_t endUnit = 0;     // its driver unit
  std::uint32_t mergedInto = 0;  // for kMerged: the note that sounds instead
};

// How many notes met each fate, and the sounding time in driver units of
// those not merged: in the input and what the fit kept. The whole song's
// figures and each channel's are counted alike.
struct FateCounts {
  std::size_t kept = 0, shortened = 0, dropped = 0, merged = 0;
  std::uint64_t soundingUnits = 0;
  std::uint64_t keptUnits = 0;

  // Counts one note with its outcome.
  void count(const FitNote& note, const NoteOutcome& outcome);
};

struct FitResult : FateCounts {
  bool changed = false;               // false when the song already fits
  std::vector<NoteOutcome> outcomes;  // one per note, in the input's order
  int peakBefore = 0;
  int peakAfter = 0;
  // The most sounding time that the voices could keep at all, in driver
  // units over the notes not merged.
  std::uint64_t boundUnits = 0;
  // The protected lines: their notes, and those kept as promised. Under
  // the rule by loss only notes that stay the line for the minimum length
  // are of a line.
  std::size_t topLine = 0, topLineKept = 0;
  std::size_t bassLine = 0, bassLineKept = 0;
};

// The converter's largest count of sounding notes over these notes, with
// each note ending at endAt.
int peakOf(const std::vector<FitNote>& notes);

// Fits the notes into options.voices voices. The notes may come in any
// order; startAt < endAt and startUnit <= endUnit for each, and positions and
// units rise together.
FitResult fitVoices(const std::vector<FitNote>& notes, const FitOptions& options);

}  // namespace notepack::midiprep
