#include "json_report.hpp"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "unit_text.hpp"

namespace notepack::sngdump {
namespace {

using nlohmann::json;

// Names from the command line and the song header need not be UTF-8; a
// byte that is not becomes U+FFFD rather than an exception.
std::string text(const json& value) {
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

json place(std::size_t record, std::int64_t units) {
  return {{"record", record + 1}, {"units", units}, {"ms", cli::wholeMilliseconds(units)}};
}

// The number of faults of a kind and the first few places.
json faults(std::size_t count, json first) {
  return {{"count", count}, {"first", std::move(first)}};
}

}  // namespace

void JsonReport::begin(const std::string& songName, const SongHeader& header) {
  out_ << "{\"song\": " << quoted(songName) << ", \"convertedFrom\": " << quoted(header.inputName)
       << ", \"label\": " << quoted(header.label);
  if (listRecords_) {
    out_ << ",\n\"records\": [";
    recordsOpen_ = true;
  }
}

void JsonReport::record(std::size_t index, const Record& r, bool restToEnd) {
  if (!listRecords_) return;
  // Numbers and names from a fixed table need no escaping: the line is put
  // together directly, five times as fast as a json value made and dumped,
  // which matters for a song of millions of records.
  char line[256];
  std::snprintf(line, sizeof line,
                "%s{\"record\":%zu,\"units\":%lld,\"ms\":%lld,\"delay\":%d,\"event\":\"%s\","
                "\"channel\":%u,\"note\":%u,\"name\":\"%s\"%s}",
                anyRecord_ ? ",\n" : "\n", index + 1, static_cast<long long>(r.time),
                static_cast<long long>(cli::wholeMilliseconds(r.time)), r.delay,
                eventName(r.status), r.channel(), unsigned{r.note},
                noteLabel(drumChannels_, r.channel(), r.note).c_str(),
                restToEnd ? ",\"restToEnd\":true" : "");
  out_ << line;
  anyRecord_ = true;
}

void JsonReport::closeRecords() {
  if (!recordsOpen_) return;
  out_ << "\n]";
  recordsOpen_ = false;
}

void JsonReport::summary(const Analysis& a) {
  closeRecords();
  json perChannel = json::object();
  for (unsigned channel = 0; channel < 16; ++channel) {
    if (a.noteOnsPerChannel[channel] != 0) {
      perChannel[std::to_string(channel)] = a.noteOnsPerChannel[channel];
    }
  }
  json crowds = json::array();
  for (std::size_t i = 0; i < a.crowds.size() && i < kPlacesShown; ++i) {
    json c = place(a.crowds[i].record, a.crowds[i].time);
    c["sounding"] = a.crowds[i].sounding;
    crowds.push_back(std::move(c));
  }
  json hanging = json::array();
  for (const Note& n : a.hanging) {
    json h = note(drumChannels_, n.channel, n.note);
    h.update(place(n.onRecord, n.start));
    hanging.push_back(std::move(h));
  }
  json strays = json::array();
  for (const StrayOff& s : a.strayOffs) {
    json o = note(drumChannels_, s.channel, s.note);
    o.update(place(s.record, s.time));
    strays.push_back(std::move(o));
  }
  json summary = {{"records", a.records},
                  {"noteOnsPerChannel", perChannel},
                  {"length", {{"units", a.length}, {"ms", cli::wholeMilliseconds(a.length)}}},
                  {"peak", a.peak},
                  {"crowds", faults(a.crowdCount, std::move(crowds))},
                  {"neverReleased", faults(a.hangingCount, std::move(hanging))},
                  {"strayNoteOffs", faults(a.strayOffCount, std::move(strays))}};
  if (a.peak > 0) summary["peakAt"] = place(a.peakRecord, a.peakTime);
  if (a.restToEnd) {
    summary["restToEnd"] = {{"record", a.restToEnd->record + 1},
                            {"units", a.restToEnd->units},
                            {"ms", cli::wholeMilliseconds(a.restToEnd->units)}};
  }
  out_ << ",\n\"summary\": " << text(summary);
}

void JsonReport::timing(const std::string& source, const TimingComparison& t, double toleranceMs) {
  closeRecords();
  json timing = {{"source", source},
                 {"division", t.division},
                 {"compared", t.compared},
                 {"recordsWithoutEvent", t.unmatchedRecords},
                 {"eventsNotInSong", t.unmatchedEvents},
                 {"toleranceMs", toleranceMs},
                 {"within", t.within(toleranceMs)},
                 {"end",
                  {{"midiMs", t.midiEndMs},
                   {"songUnits", t.songEnd},
                   {"songMs", cli::wholeMilliseconds(t.songEnd)},
                   {"differenceMs", t.endDifference}}}};
  if (t.unmatchedRecords > 0) {
    json first = note(drumChannels_, t.firstUnmatched.status & 0x0Fu, t.firstUnmatched.note);
    first.update(place(t.firstUnmatched.index, t.firstUnmatched.time));
    first["event"] = eventName(t.firstUnmatched.status);
    timing["firstWithoutEvent"] = std::move(first);
  }
  if (t.compared > 0) {
    json largest = note(drumChannels_, t.largestAt.status & 0x0Fu, t.largestAt.note);
    largest.update(place(t.largestAt.index, t.largestAt.time));
    largest["event"] = eventName(t.largestAt.status);
    largest["differenceMs"] = t.largest;
    largest["midiMs"] = t.largestMidiMs;
    timing["largest"] = std::move(largest);
    timing["meanMs"] = t.mean();
  }
  out_ << ",\n\"timing\": " << text(timing);
}

void JsonReport::end() {
  closeRecords();
  out_ << "}\n";
}

}  // namespace notepack::sngdump
