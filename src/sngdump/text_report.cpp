/*
 * Turns a song's header, records, analysis and timing comparison into lines of text, written
 * straight to one output. Nothing written is kept for later, so the sections stand in the order of
 * the calls: begin, the records one at a time, the summary, then the timing if there is a file to
 * compare with. The song's times come in driver units and become milliseconds as they are printed,
 * and 0-based record indexes are printed one higher. The verdict, the hint and the clock time are
 * built as plain strings, so they can be had without a report.
 */
#include "text_report.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "note_names.hpp"
#include "sound_driver.hpp"
#include "unit_text.hpp"

namespace notepack::sngdump {
namespace {

// Text past 511 characters is cut off, so file names of any length are joined on by the caller
// instead of passing through here. The values go through C varargs: a std::string must be given as
// its c_str().
std::string format(const char* pattern, auto... values) {
  char text[512];
  std::snprintf(text, sizeof text, pattern, values...);
  return text;
}

// ": 3 times:" or ": 12 times, the first 5:" over the places shown.
std::string countHead(std::size_t count, std::size_t shown, const char* one, const char* many) {
  // The caller's line already ends in a colon, so the head starts with a blank. When every place
  // is shown the middle part is dropped: 1 of 1 gives " 1 note:", 5 of 6 gives " 6 note-offs, the
  // first 5:".
  std::string head = " ";
  head += counted(count, one, many);
  if (shown < count) head += ", the first " + std::to_string(shown);
  return head + ":\n";
}

// "528 ms (record 4)": where a moment of the summary is.
void writePlace(cli::Output& out, std::int64_t units, std::size_t record) {
  out.writeInt(wholeMilliseconds(units));
  out << " ms (record ";
  out.writeUnsigned(record + 1);
  out.put(')');
}

}  // namespace

// The heading's words sit over the widths that record() pads to (8, 9, 9, 6, 8, 7 and 4, with the
// blanks between), so the two must change together.
void TextReport::begin(const std::string& songName, const SongHeader& header) {
  out_ << "song file: " << songName << "\n";
  out_ << "converted from: " << header.inputName << "\n";
  out_ << "label: " << header.label << "\n";
  if (listRecords_) out_ << "\n  record     units        ms  delay  event     channel  note\n";
}

void TextReport::record(std::size_t index, const Record& r, bool restToEnd) {
  if (!listRecords_) return;
  // The columns of the heading: record, units, ms, delay, event, channel,
  // note, put together in place. The widths are minimums, as printf's
  // would be, so the blanks between the columns are written on their own.
  // The name is the longest part (a drum sound), well within the room.
  char* const start = out_.room(cli::Output::kRoom);
  char* at = cli::putRight(start, static_cast<std::int64_t>(index + 1), 8);
  *at++ = ' ';
  at = cli::putRight(at, r.time, 9);
  *at++ = ' ';
  at = cli::putRight(at, wholeMilliseconds(r.time), 9);
  *at++ = ' ';
  at = cli::putRight(at, r.delay, 6);
  at = cli::putText(at, "  ");
  at = cli::putLeft(at, eventName(r.status), 8);
  at = cli::putText(at, "  ");
  at = cli::putRight(at, r.channel(), 7);
  at = cli::putText(at, "  ");
  at = cli::putRight(at, r.note, 4);
  *at++ = ' ';
  // The name depends on the channel as well as the note: note 36 is "Bass Drum 1 (36)" on a drum
  // channel and "C2" on another.
  at = cli::putText(at, labels_(r.channel(), r.note));
  // The output learns the row's length from the pointer past the last character put. The mark of
  // the closing rest comes last, so it moves no column.
  out_.commit(cli::putText(at, restToEnd ? "  rest to the end\n" : "\n"));
}

void TextReport::summary(const Analysis& analysis) {
  out_ << "\nsummary:\n";
  out_ << "  records: " << std::to_string(analysis.records) << "\n";
  out_ << "  note-ons per channel:";
  // Picks the separator before each channel and then the end of the line: one note-on each on
  // channels 0 and 9 gives " 0: 1, 9: 1", none at all gives " none".
  bool any = false;
  for (unsigned channel = 0; channel < 16; ++channel) {
    if (analysis.noteOnsPerChannel[channel] == 0) continue;
    out_ << (any ? ", " : " ") << std::to_string(channel) << ": "
         << std::to_string(analysis.noteOnsPerChannel[channel]);
    any = true;
  }
  out_ << (any ? "\n" : " none\n");
  out_ << "  length: ";
  out_.writeInt(analysis.length);
  out_ << " units, ";
  out_.writeInt(wholeMilliseconds(analysis.length));
  out_ << " ms (" << clockTime(analysis.length) << ")\n";
  if (analysis.restToEnd) {
    out_ << "  rest to the end: "
         << counted(static_cast<std::size_t>(analysis.restToEnd->units), "unit", "units") << ", ";
    // Here the helper prints a length, not a moment: a rest of 1000 units in record 6 reads "3000
    // ms (record 6)".
    writePlace(out_, analysis.restToEnd->units, analysis.restToEnd->record);
    out_ << "\n";
  }
  // Without a sounding note there is no first peak, so its time and record are not read.
  if (analysis.peak == 0) {
    out_ << "  peak: no notes sounding\n";
  } else {
    out_ << "  peak: " << counted(static_cast<std::size_t>(analysis.peak), "note", "notes")
         << " sounding, first at ";
    writePlace(out_, analysis.peakTime, analysis.peakRecord);
    out_ << "\n";
  }
  out_ << "  more than " << std::to_string(kPolyphonyLimit) << " notes sounding:";
  // The list may hold more crowds than are shown, and crowdCount may be larger still: 12 crowds
  // with 6 listed print as "12 times, the first 5" and five lines.
  const std::size_t crowdsShown = std::min(analysis.crowds.size(), kPlacesShown);
  if (analysis.crowdCount == 0) {
    out_ << " never\n";
  } else {
    out_ << countHead(analysis.crowdCount, crowdsShown, "time", "times");
    for (std::size_t i = 0; i < crowdsShown; ++i) {
      const Crowd& c = analysis.crowds[i];
      out_ << "    at ";
      writePlace(out_, c.time, c.record);
      out_ << ": ";
      out_.writeInt(c.sounding);
      out_ << " notes\n";
    }
  }
  out_ << "  note-ons never released:";
  if (analysis.hangingCount == 0) {
    out_ << " none\n";
  } else {
    // Unlike the crowds, this list and the one of stray note-offs are printed whole, so whoever
    // fills them must keep them short. The counts beside them are the full totals.
    out_ << countHead(analysis.hangingCount, analysis.hanging.size(), "note", "notes");
    for (const Note& n : analysis.hanging) {
      out_ << "    " << describeNote(drumChannels_, n.channel, n.note) << " from ";
      writePlace(out_, n.start, n.onRecord);
      out_ << "\n";
    }
  }
  out_ << "  note-offs of notes not sounding:";
  if (analysis.strayOffCount == 0) {
    out_ << " none\n";
  } else {
    out_ << countHead(analysis.strayOffCount, analysis.strayOffs.size(), "note-off", "note-offs");
    for (const StrayOff& s : analysis.strayOffs) {
      out_ << "    " << describeNote(drumChannels_, s.channel, s.note) << " at ";
      writePlace(out_, s.time, s.record);
      out_ << "\n";
    }
  }
}

void TextReport::timing(const std::string& source, const TimingComparison& comparison,
                        double toleranceMs) {
  out_ << "\ntiming against " << source << " (division " << std::to_string(comparison.division)
       << "):\n";
  out_ << "  note records compared: " << std::to_string(comparison.compared) << "\n";
  out_ << "  records without a note event in the MIDI file: "
       << std::to_string(comparison.unmatchedRecords);
  // The reference is set only when a record went unmatched. The low four bits of its status are
  // the channel: 0x89 is channel 9.
  if (comparison.unmatchedRecords > 0) {
    const RecordRef& r = comparison.firstUnmatched;
    out_ << " (first: record " << std::to_string(r.index + 1) << ", a " << eventName(r.status)
         << " of " << describeNote(drumChannels_, r.status & 0x0Fu, r.note) << ")";
  }
  out_ << "\n";
  out_ << "  note events of the MIDI file not in the song: "
       << std::to_string(comparison.unmatchedEvents) << "\n";
  // With nothing compared there is no largest difference to place and no mean worth printing, so
  // both lines are left out. A minus means that the song is early: 498 ms against 500 ms is
  // -2.000.
  if (comparison.compared > 0) {
    const RecordRef& r = comparison.largestAt;
    out_ << "  largest difference: ";
    out_.writeFixed(comparison.largest, 3, true);
    out_ << " ms at record ";
    out_.writeUnsigned(r.index + 1);
    out_ << " (" << eventName(r.status) << " of "
         << describeNote(drumChannels_, r.status & 0x0Fu, r.note) << "): ";
    out_.writeFixed(comparison.largestMidiMs, 3);
    out_ << " ms in the MIDI file, ";
    out_.writeInt(wholeMilliseconds(r.time));
    out_ << " ms in the song\n";
    out_ << "  mean difference: ";
    out_.writeFixed(comparison.mean(), 3, true);
    out_ << " ms\n";
  }
  out_ << "  end: ";
  out_.writeFixed(comparison.midiEndMs, 3);
  out_ << " ms in the MIDI file (its end of track), ";
  out_.writeInt(wholeMilliseconds(comparison.songEnd));
  out_ << " ms in the song: ";
  out_.writeFixed(comparison.endDifference, 3, true);
  out_ << " ms\n";
  out_ << "  verdict: " << timingVerdict(source, comparison, toleranceMs) << "\n";
  if (const std::string hint = timingHint(source, comparison); !hint.empty()) {
    out_ << "  " << hint << "\n";
  }
}

std::string timingVerdict(const std::string& source, const TimingComparison& comparison,
                          double toleranceMs) {
  const std::string tolerance = format("%g ms", toleranceMs);
  // The four checks below are the exact opposites of those in within(). A condition added there
  // needs a part here too, or a failed comparison could give an empty verdict.
  if (comparison.within(toleranceMs)) return "timing within " + tolerance;
  std::string verdict;
  const auto add = [&verdict](const std::string& part) {
    verdict += (verdict.empty() ? "" : "; ") + part;
  };
  if (std::fabs(comparison.largest) > toleranceMs) {
    add(format("timing off by more than %s: %+.3f ms at record %zu", tolerance.c_str(),
               comparison.largest, comparison.largestAt.index + 1));
  }
  // An early end has a negative difference, so its sign is turned for the wording: -2.25 reads
  // "2.250 ms before".
  if (comparison.endsEarly(toleranceMs)) {
    // Without a closing record the rest after the last note is lost, which
    // midiprep keeps; with one, the song's delays came up short.
    add(format("the song ends %.3f ms before the end of track of ", -comparison.endDifference) +
        source + (comparison.restToEnd ? "" : " (midiprep keeps the end)"));
  }
  if (comparison.unmatchedRecords > 0) {
    add(counted(comparison.unmatchedRecords, "record", "records") + " without a note event in " +
        source);
  }
  if (comparison.unmatchedEvents > 0) {
    add(counted(comparison.unmatchedEvents, "note event", "note events") + " of " + source +
        " not in the song");
  }
  return verdict;
}

// Minutes run on past 59, as there is no hours part. 4192 units are 12576 ms: 0 minutes, 12
// seconds and 576 ms, "0:12.576". The time must not be negative, or the parts would carry minus
// signs of their own.
std::string clockTime(std::int64_t units) {
  const std::int64_t ms = wholeMilliseconds(units);
  return format("%lld:%02lld.%03lld", static_cast<long long>(ms / 60000),
                static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
}

std::string timingHint(const std::string& source, const TimingComparison& comparison) {
  // Each note event of the file is either compared or left over, so this asks whether more than
  // half are left over. An even split, or a file without note events, gives no hint.
  if (comparison.unmatchedEvents <= comparison.compared) return "";
  return source +
         " is probably not the file that notepack converted: most of its note events are not "
         "in the song (after midiprep, compare with the file that midiprep wrote)";
}

}  // namespace notepack::sngdump
