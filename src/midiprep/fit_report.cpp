/*
 * Turns the outcome of a voice fit into figures and then into text for the user. The notes and the
 * fit's outcomes run in parallel: entry n of one describes entry n of the other, and nearly all
 * the code here rests on that. The digest adds up the losses per channel and per instant, the
 * summary prints them, and the table of changes goes straight from the outcomes to its lines. One
 * rule for where a loss begins serves the digest, the table and the list of instants, so that all
 * three name the same places. Nothing here alters the notes or the fit.
 */
#include "fit_report.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <utility>

#include "delay.hpp"
#include "general_midi.hpp"
#include "note_names.hpp"
#include "unit_text.hpp"

namespace notepack::midiprep {
namespace {

// A note's key as the reports name it: a pitch, or on a drum channel its
// drum sound.
std::string keyName(const FitNote& note, std::uint16_t drumChannels) {
  // The shift binds tighter than the &, so this tests the channel's own bit: with a mask of
  // 0x0200, channel 9 gives 1 and its keys are named as drum sounds.
  return (drumChannels >> note.channel & 1u) != 0 ? drumNoteName(note.key) : noteName(note.key);
}

// Driver units of sound that the note itself lost: one from 0 to 100 loses 60 when cut at 40, and
// 100 when dropped. A merged note counts as losing nothing. The subtraction is unsigned, so a
// shortened note's new end must not lie after its old one.
std::uint64_t lostUnits(const FitNote& note, const NoteOutcome& outcome) {
  switch (outcome.fate) {
    case Fate::kDropped:
      return note.endUnit - note.startUnit;
    case Fate::kShortened:
      return note.endUnit - outcome.endUnit;
    case Fate::kKept:
    case Fate::kMerged:
      break;
  }
  return 0;
}

// One decimal, so 1 of 3 is "33.3%". A whole of zero gives "100.0%" instead of a division by zero.
std::string percent(double part, double whole) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", whole > 0 ? 100.0 * part / whole : 100.0);
  return text;
}

std::string countAndShare(std::size_t count, std::size_t total) {
  return std::to_string(count) + " (" +
         percent(static_cast<double>(count), static_cast<double>(total)) + ")";
}

std::string milliseconds(std::uint64_t units) {
  return std::to_string(wholeMilliseconds(units));
}

std::string timeText(const SongPlace& place) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", place.time.seconds());
  return text;
}

// "13:2.5", for a table.
std::string barBeat(const SongPlace& place) {
  char text[64];
  // Three significant digits keep the column short: a beat of 2.3333 prints as 2.33, and 2.5 stays
  // 2.5. The cast makes the argument fit %llu whatever integer type the bar has.
  std::snprintf(text, sizeof text, "%llu:%.3g", static_cast<unsigned long long>(place.barBeat.bar),
                place.barBeat.beatValue());
  return text;
}

// The switch has no default label, so that a compiler's switch warnings can point out a Fate added
// later.
const char* actionName(Fate fate) {
  switch (fate) {
    case Fate::kShortened:
      return "shortened";
    case Fate::kDropped:
      return "dropped";
    case Fate::kMerged:
      return "merged";
    case Fate::kKept:
      break;
  }
  return "kept";
}

// Why a note changed, for the table.
std::string reasonText(const std::vector<FitNote>& notes, const NoteOutcome& outcome) {
  switch (outcome.reason) {
    case Reason::kNoUnit:
      return "sounds for no unit";
    case Reason::kUnison:
      // mergedInto is an index into the notes, not a channel, and means something only for a
      // merged note.
      return "unison with channel " + std::to_string(notes[outcome.mergedInto].channel);
    case Reason::kNewNote:
      return "new note dropped";
    case Reason::kGaveWay:
      return "gave way to a new note";
    case Reason::kBelowMinimum:
      return "below the minimum";
    case Reason::kDoubling:
      return "doubling";
    case Reason::kNone:
      break;
  }
  return "";
}

// Both limits are printed from the constants that the measures themselves use, so the text follows
// when one of them changes.
std::string measureLines(const FitMeasures& measures) {
  const auto ofTotal = [](std::size_t part, std::size_t whole) {
    return std::to_string(part) + " of " + std::to_string(whole) + " (" +
           percent(static_cast<double>(part), static_cast<double>(whole)) + ")";
  };
  return "heard (" + std::to_string(kHeardMs) + " ms, or whole): drum hits " +
         ofTotal(measures.drumHitsKept, measures.drumHits) + ", pitched onsets " +
         ofTotal(measures.onsetsKept, measures.onsets) +
         "\nchords of 3 or more notes that lost their top note: " +
         std::to_string(measures.chordsLosingTop) + " of " + std::to_string(measures.chords) +
         "; notes cut below " + std::to_string(kClickMs) +
         " ms: " + std::to_string(measures.clicks) +
         "\nthe song's highest note is the highest heard " +
         percent(static_cast<double>(measures.topKeptUnits),
                 static_cast<double>(measures.pitchedUnits)) +
         " of the time\n";
}

// A line for each channel that lost more than half of its notes to
// unisons, naming the channel that took most of them.
std::string unisonLines(const FitDigest& fitDigest, const FitOptions& options) {
  std::string out;
  for (std::size_t c = 0; c < fitDigest.channels.size(); ++c) {
    const ChannelFigures& figures = fitDigest.channels[c];
    // Doubling the merged count keeps the test in whole numbers: of 10 notes, 5 merged are passed
    // over and 6 get a line.
    if (figures.notes == 0 || 2 * figures.merged <= figures.notes) continue;
    // Of channels that took equally many, max_element gives the first, so the lowest number is
    // named.
    const auto taker = static_cast<std::size_t>(
        std::max_element(figures.mergedInto.begin(), figures.mergedInto.end()) -
        figures.mergedInto.begin());
    // The advice adds the loss rule only when the fit ran under another one.
    const std::string keep = options.rule == GiveWayRule::kLoss
                                 ? "--priority " + std::to_string(c)
                                 : "--give-way loss --priority " + std::to_string(c);
    out += "channel " + std::to_string(c) + " lost " + std::to_string(figures.merged) + " of " +
           std::to_string(figures.notes) + " notes to unisons with channel " +
           std::to_string(taker) + "; " + keep + " keeps them\n";
  }
  return out;
}

}  // namespace

// The result is in instants, not driver units, because that is what a place is looked up by.
std::uint32_t lossInstant(const FitNote& note, const NoteOutcome& outcome) {
  return outcome.fate == Fate::kShortened ? outcome.endAt : note.startAt;
}

// One entry per changed note in song order, so instants can repeat and need not ascend. Merged
// notes are included although they lose no units, since the table gives them a line too.
std::vector<std::uint32_t> reportedInstants(const std::vector<FitNote>& notes,
                                            const FitResult& fit) {
  std::vector<std::uint32_t> instants;
  for (std::size_t n = 0; n < notes.size(); ++n)
    if (fit.outcomes[n].fate != Fate::kKept)
      instants.push_back(lossInstant(notes[n], fit.outcomes[n]));
  return instants;
}

FitDigest digest(const std::vector<FitNote>& notes, const FitResult& fit, std::size_t worstCount) {
  FitDigest out;
  // The losses gathered per instant where they begin, in arrays indexed by
  // instant: summed, counted, and named by the note that lost the most
  // there (of equal ones, the note that comes first in the song). Indexing
  // spares a sort of one loss per changed note.
  std::size_t instants = 0;
  // A first pass only to size the arrays: they reach to the last instant where a loss begins, so
  // their memory grows with the song's length and not with the number of losses.
  for (std::uint32_t n = 0; n < notes.size(); ++n) {
    const NoteOutcome& outcome = fit.outcomes[n];
    if (outcome.fate == Fate::kDropped || outcome.fate == Fate::kShortened)
      instants = std::max<std::size_t>(instants, std::size_t{lossInstant(notes[n], outcome)} + 1);
  }
  std::vector<std::uint64_t> unitsAt(instants, 0);
  std::vector<std::uint32_t> notesAt(instants, 0);
  std::vector<std::uint32_t> namedAt(instants, 0);
  for (std::uint32_t n = 0; n < notes.size(); ++n) {
    const FitNote& note = notes[n];
    const NoteOutcome& outcome = fit.outcomes[n];
    ChannelFigures& channel = out.channels[note.channel & 15];
    ++channel.notes;
    channel.count(note, outcome);
    // The mask keeps the index within the 16 channels, as it does for the note's own channel
    // above.
    if (outcome.fate == Fate::kMerged) ++channel.mergedInto[notes[outcome.mergedInto].channel & 15];
    if (outcome.fate == Fate::kKept || outcome.fate == Fate::kMerged) continue;
    const std::uint64_t lost = lostUnits(note, outcome);
    const std::uint32_t at = lossInstant(note, outcome);
    // The notes come in order, so a later note names the instant only by
    // losing more.
    const std::uint32_t named = namedAt[at];
    // The count must be tested first, because a namedAt of 0 is also the index of a real note. If
    // notes 3 and 7 both lose 40 units here, 3 stays named; a note 9 losing 60 takes its place.
    if (notesAt[at] == 0 || lostUnits(notes[named], fit.outcomes[named]) < lost) namedAt[at] = n;
    unitsAt[at] += lost;
    ++notesAt[at];
  }
  // Only the worst few are wanted, the most lost first and an earlier
  // instant first among equals, an order that is total: a heap of the few
  // kept so far, the least of them on top, picks them in one pass.
  const auto before = [](const Loss& a, const Loss& b) {
    // With two places to fill and losses of 50 at instant 10, 80 at 20, 50 at 30 and 60 at 40, the
    // third is refused as a later equal, the fourth replaces the 50 at 10, and the result is 80,
    // then 60.
    return a.units != b.units ? a.units > b.units : a.instant < b.instant;
  };
  std::vector<Loss>& worst = out.worst;
  // The test of worstCount also protects worst.front() below, which must not be called on an empty
  // vector.
  for (std::uint32_t at = 0; worstCount > 0 && at < instants; ++at) {
    if (notesAt[at] == 0) continue;
    const Loss loss{at, unitsAt[at], namedAt[at], notesAt[at]};
    if (worst.size() < worstCount) {
      worst.push_back(loss);
      std::push_heap(worst.begin(), worst.end(), before);
    } else if (before(loss, worst.front())) {
      // pop_heap moves the least loss to the back, where it is overwritten; push_heap then
      // restores the heap. Overwriting the front directly would break the heap's order.
      std::pop_heap(worst.begin(), worst.end(), before);
      worst.back() = loss;
      std::push_heap(worst.begin(), worst.end(), before);
    }
  }
  // Sorted by `before`, the most lost comes first, as the summary prints them.
  std::sort_heap(worst.begin(), worst.end(), before);
  return out;
}

std::string fitSummary(const std::vector<FitNote>& notes, const FitResult& fit,
                       const FitOptions& options, const SongPlaces& places) {
  // The digest is made before anyone looks at fit.changed, so the outcomes need an entry for every
  // note even when the fit changed nothing.
  return fitSummary(notes, fit, options, places, digest(notes, fit));
}

// The digest must come from these same notes and this fit, because its losses name notes by index.
std::string fitSummary(const std::vector<FitNote>& notes, const FitResult& fit,
                       const FitOptions& options, const SongPlaces& places,
                       const FitDigest& fitDigest) {
  const std::string voices = counted(static_cast<std::size_t>(options.voices), "voice", "voices");
  std::string out = "fit into " + voices + ": peak " + std::to_string(fit.peakBefore);
  if (!fit.changed) return out + ", already fits; nothing changed\n";
  out += " before, " + std::to_string(fit.peakAfter) + " after\n";
  const std::size_t total = notes.size();
  out += "notes: " + std::to_string(total) + "; kept " + countAndShare(fit.kept, total) +
         ", shortened " + countAndShare(fit.shortened, total) + ", dropped " +
         countAndShare(fit.dropped, total) + ", merged as unisons " +
         countAndShare(fit.merged, total) + "\n";
  const auto sounding = static_cast<double>(fit.soundingUnits);
  // Three ratios of the same figures: with 1000 units sounding, a bound of 900 and 810 kept, they
  // read 81.0%, 90.0% and 90.0%.
  out += "sounding time kept: " + percent(static_cast<double>(fit.keptUnits), sounding) +
         " (the most that " + voices +
         " can keep: " + percent(static_cast<double>(fit.boundUnits), sounding) + "; " +
         percent(static_cast<double>(fit.keptUnits), static_cast<double>(fit.boundUnits)) +
         " of that)\n";
  out += "top line kept: " + std::to_string(fit.topLineKept) + " of " +
         std::to_string(fit.topLine) + " notes; bass line: " + std::to_string(fit.bassLineKept) +
         " of " + std::to_string(fit.bassLine) + "\n";
  out += measureLines(measureFit(notes, fit, options));

  out += "channel  notes   kept  shortened  dropped  merged  time kept\n";
  for (std::size_t c = 0; c < fitDigest.channels.size(); ++c) {
    const ChannelFigures& figures = fitDigest.channels[c];
    if (figures.notes == 0) continue;
    char line[128];
    // The widths match the header line above and have to change with it. The string made by
    // percent lives until the call ends, so its c_str() stays valid for snprintf.
    std::snprintf(
        line, sizeof line, "%7zu  %5zu  %5zu  %9zu  %7zu  %6zu  %9s\n", c, figures.notes,
        figures.kept, figures.shortened, figures.dropped, figures.merged,
        percent(static_cast<double>(figures.keptUnits), static_cast<double>(figures.soundingUnits))
            .c_str());
    out += line;
  }
  out += unisonLines(fitDigest, options);
  // The list can be empty in a changed fit, for instance when notes were only merged.
  if (fitDigest.worst.empty()) return out;
  out += "where the most sound was lost:\n";
  for (const Loss& loss : fitDigest.worst) {
    const SongPlace place = places(loss.instant);
    const FitNote& note = notes[loss.note];
    // The milliseconds are the sum for all notes losing sound at this instant, while the key and
    // channel are those of the greatest loser: with three such notes the line ends in "and 2
    // more".
    out += "  " + placeText(place) + ": " + milliseconds(loss.units) + " ms, " +
           keyName(note, options.drumChannels) + " on channel " + std::to_string(note.channel) +
           (loss.notes > 1 ? " and " + std::to_string(loss.notes - 1) + " more" : "") + "\n";
  }
  return out;
}

std::string fitChangesTable(const std::vector<FitNote>& notes, const FitResult& fit,
                            const SongPlaces& places, std::uint16_t drumChannels) {
  std::vector<std::uint32_t> changed;
  for (std::uint32_t n = 0; n < notes.size(); ++n)
    if (fit.outcomes[n].fate != Fate::kKept) changed.push_back(n);
  // Stable, so that changes at one instant stay in song order: if note 5 is cut at the instant
  // where note 8 was dropped, 5 comes first.
  std::stable_sort(changed.begin(), changed.end(), [&](std::uint32_t a, std::uint32_t b) {
    return lossInstant(notes[a], fit.outcomes[a]) < lossInstant(notes[b], fit.outcomes[b]);
  });
  // Written even when nothing changed, so the table is then this line alone.
  std::string out(kChangesTableHeader);
  for (std::uint32_t n : changed) {
    const FitNote& note = notes[n];
    const NoteOutcome& outcome = fit.outcomes[n];
    const SongPlace place = places(lossInstant(note, outcome));
    // The fields must keep the order of kChangesTableHeader. The track is printed one higher than
    // stored, the channel as it is.
    out += timeText(place) + "\t" + barBeat(place) + "\t" + std::to_string(note.track + 1) + "\t" +
           std::to_string(note.channel) + "\t" + keyName(note, drumChannels) + "\t" +
           actionName(outcome.fate) + "\t" + milliseconds(lostUnits(note, outcome)) + "\t" +
           reasonText(notes, outcome) + "\n";
  }
  return out;
}

}  // namespace notepack::midiprep
