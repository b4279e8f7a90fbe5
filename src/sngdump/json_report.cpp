/*
 * Writes a song report as one JSON object, piece by piece, so that the records never have to be
 * held in memory. `begin` leaves the object open after its last member, and what follows supplies
 * its own leading comma, so the summary and the timing can each be left out. The calls must come
 * in the order begin, records, summary or timing, end, because the records' array is closed for
 * good by the first call after it. Records are put together as raw text for speed, while the
 * summary and the timing are built as json values and dumped.
 */
#include "json_report.hpp"

#include <nlohmann/json.hpp>

#include "unit_text.hpp"

namespace notepack::sngdump {
namespace {

using nlohmann::json;

// Names from the command line and the song header need not be UTF-8; a
// byte that is not becomes U+FFFD rather than an exception.
std::string text(const json& value) {
  // The indent of -1 keeps the whole value on one line, and `false` leaves characters beyond ASCII
  // as they are instead of escaping them.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Member names are written by hand around the records; text() escapes
// every string that comes from a file.
std::string quoted(const std::string& name) {
  return text(json(name));
}

json note(std::uint16_t drumChannels, unsigned channel, unsigned number) {
  return {
      {"channel", channel}, {"note", number}, {"name", noteLabel(drumChannels, channel, number)}};
}

// Indexes count from 0 inside the program but from 1 in the report, as in `record()`, so a place
// can be looked up in the listing by its number.
json place(std::size_t record, std::int64_t units) {
  return {{"record", record + 1}, {"units", units}, {"ms", wholeMilliseconds(units)}};
}

// The number of faults of a kind and the first few places.
json faults(std::size_t count, json first) {
  // `count` is the full total and may be larger than the length of `first`, which holds only the
  // places that were kept.
  return {{"count", count}, {"first", std::move(first)}};
}

}  // namespace

void JsonReport::begin(const std::string& songName, const SongHeader& header) {
  out_ << "{\"song\": " << quoted(songName) << ", \"convertedFrom\": " << quoted(header.inputName)
       << ", \"label\": " << quoted(header.label);
  if (listRecords_) {
    // The array stays open across calls; `recordsOpen_` remembers that a bracket is owed.
    out_ << ",\n\"records\": [";
    recordsOpen_ = true;
  }
}

void JsonReport::record(std::size_t index, const Record& r, bool restToEnd) {
  if (!listRecords_) return;
  // Numbers and names from a fixed table need no escaping: the line is put
  // together directly, far faster than a json value made and dumped, which
  // matters for a song of millions of records.
  char* at = out_.room(cli::Output::kRoom);
  // The comma goes before each record but the first, since at this point it is not known whether
  // another will follow, and JSON allows none after the last.
  at = cli::putText(at, anyRecord_ ? ",\n{\"record\":" : "\n{\"record\":");
  at = cli::putUnsigned(at, index + 1);
  at = cli::putText(at, ",\"units\":");
  at = cli::putRight(at, r.time, 0);
  at = cli::putText(at, ",\"ms\":");
  at = cli::putRight(at, wholeMilliseconds(r.time), 0);
  at = cli::putText(at, ",\"delay\":");
  at = cli::putRight(at, r.delay, 0);
  at = cli::putText(at, ",\"event\":\"");
  at = cli::putText(at, eventName(r.status));
  at = cli::putText(at, "\",\"channel\":");
  at = cli::putUnsigned(at, r.channel());
  at = cli::putText(at, ",\"note\":");
  at = cli::putUnsigned(at, r.note);
  at = cli::putText(at, ",\"name\":\"");
  at = cli::putText(at, labels_(r.channel(), r.note));
  // Both endings start with the quote that closes the name, so the optional member can follow it
  // directly.
  out_.commit(cli::putText(at, restToEnd ? "\",\"restToEnd\":true}" : "\"}"));
  anyRecord_ = true;
}

void JsonReport::closeRecords() {
  // Summary, timing and end all come through here, so only the first of them may write the
  // bracket; without a listing, none does.
  if (!recordsOpen_) return;
  out_ << "\n]";
  recordsOpen_ = false;
}

void JsonReport::summary(const Analysis& analysis) {
  closeRecords();
  // An explicit object, because a default json value is null and a song without note-ons would
  // then report null instead of {}. The arrays below are made explicit for the same reason.
  json perChannel = json::object();
  for (unsigned channel = 0; channel < 16; ++channel) {
    if (analysis.noteOnsPerChannel[channel] != 0) {
      perChannel[std::to_string(channel)] = analysis.noteOnsPerChannel[channel];
    }
  }
  json crowds = json::array();
  // The list of crowds is cut to `kPlacesShown` here, while the total written beside it comes from
  // `crowdCount`. The two lists below are written as long as the analysis left them.
  for (std::size_t i = 0; i < analysis.crowds.size() && i < kPlacesShown; ++i) {
    json crowd = place(analysis.crowds[i].record, analysis.crowds[i].time);
    crowd["sounding"] = analysis.crowds[i].sounding;
    crowds.push_back(std::move(crowd));
  }
  json hanging = json::array();
  for (const Note& n : analysis.hanging) {
    json hangingNote = note(drumChannels_, n.channel, n.note);
    // `update` merges the members of the place into those of the note. The two sets of names do
    // not overlap, so nothing is overwritten.
    hangingNote.update(place(n.onRecord, n.start));
    hanging.push_back(std::move(hangingNote));
  }
  json strays = json::array();
  for (const StrayOff& s : analysis.strayOffs) {
    json strayOff = note(drumChannels_, s.channel, s.note);
    strayOff.update(place(s.record, s.time));
    strays.push_back(std::move(strayOff));
  }
  // The library keeps an object's members sorted by name, so the output order is alphabetical, not
  // the order written here.
  json summary = {
      {"records", analysis.records},
      {"noteOnsPerChannel", perChannel},
      {"length", {{"units", analysis.length}, {"ms", wholeMilliseconds(analysis.length)}}},
      {"peak", analysis.peak},
      {"crowds", faults(analysis.crowdCount, std::move(crowds))},
      {"neverReleased", faults(analysis.hangingCount, std::move(hanging))},
      {"strayNoteOffs", faults(analysis.strayOffCount, std::move(strays))}};
  // With a peak of 0 nothing ever sounded and there is no place to name, so the member is left
  // out.
  if (analysis.peak > 0) summary["peakAt"] = place(analysis.peakRecord, analysis.peakTime);
  if (analysis.restToEnd) {
    // `units` is the length of the rest, not the time of its record, as it would be in a place: a
    // last record at 1176 after a rest of 1000 gives 1000 here.
    summary["restToEnd"] = {{"record", analysis.restToEnd->record + 1},
                            {"units", analysis.restToEnd->units},
                            {"ms", wholeMilliseconds(analysis.restToEnd->units)}};
  }
  out_ << ",\n\"summary\": " << text(summary);
}

void JsonReport::timing(const std::string& source, const TimingComparison& comparison,
                        double toleranceMs) {
  closeRecords();
  json timing = {{"source", source},
                 {"division", comparison.division},
                 {"compared", comparison.compared},
                 {"recordsWithoutEvent", comparison.unmatchedRecords},
                 {"eventsNotInSong", comparison.unmatchedEvents},
                 {"toleranceMs", toleranceMs},
                 {"within", comparison.within(toleranceMs)},
                 {"end",
                  {{"midiMs", comparison.midiEndMs},
                   {"songUnits", comparison.songEnd},
                   {"songMs", wholeMilliseconds(comparison.songEnd)},
                   {"differenceMs", comparison.endDifference}}}};
  if (comparison.unmatchedRecords > 0) {
    // The low four bits of a status byte are its channel.
    json first = note(drumChannels_, comparison.firstUnmatched.status & 0x0Fu,
                      comparison.firstUnmatched.note);
    first.update(place(comparison.firstUnmatched.index, comparison.firstUnmatched.time));
    first["event"] = eventName(comparison.firstUnmatched.status);
    timing["firstWithoutEvent"] = std::move(first);
  }
  // If nothing was compared there is neither a largest difference nor a mean, so readers must
  // expect these members to be missing.
  if (comparison.compared > 0) {
    json largest =
        note(drumChannels_, comparison.largestAt.status & 0x0Fu, comparison.largestAt.note);
    largest.update(place(comparison.largestAt.index, comparison.largestAt.time));
    largest["event"] = eventName(comparison.largestAt.status);
    // Differences are song time minus MIDI time: 498 ms against 500 gives -2.0, so a negative
    // value means that the song is early.
    largest["differenceMs"] = comparison.largest;
    largest["midiMs"] = comparison.largestMidiMs;
    timing["largest"] = std::move(largest);
    timing["meanMs"] = comparison.mean();
  }
  out_ << ",\n\"timing\": " << text(timing);
}

void JsonReport::end() {
  // Needed when neither a summary nor a timing was written, as the array would otherwise still be
  // open.
  closeRecords();
  out_ << "}\n";
}

}  // namespace notepack::sngdump
