#include "midiprep_invariants.hpp"

#include <algorithm>
#include <cstdlib>

#include "midi_build.hpp"
#include "midiprep.hpp"
#include "process.hpp"
#include "run_control.hpp"
#include "seed_inputs.hpp"
#include "smf.hpp"
#include "smf_parser.hpp"
#include "smf_timeline.hpp"
#include "song_reader.hpp"
#include "tool_cli.hpp"
#include "vlq.hpp"

namespace notepack::fuzz {
namespace {

namespace fs = std::filesystem;

// Lines of the error stream a run may write without --verbose: the report
// of the preparation, and the fit's summary beside it (7 lines of figures,
// the table's header and a line per channel, a line per channel that lost
// most of its notes to unisons, the 10 worst places under their header).
constexpr std::size_t kReportLines = 20;
constexpr std::size_t kFitReportLines = kReportLines + 7 + 1 + 16 + 15 + 11;

// The OUT.MID that a case with kFailingSecond finds, and must leave: a file
// of midiprep's, which a run may replace.
std::string olderPrepared() {
  return testing::asText(testing::prepared0(
      96, {testing::noteOn(0, 72), testing::noteOff(96, 72), testing::endOfTrack()}));
}

std::string lastLine(const std::string& text) {
  if (text.empty() || text.back() != '\n') return "";
  const std::size_t start = text.rfind('\n', text.size() - 2);
  return text.substr(start == std::string::npos ? 0 : start + 1);
}

std::span<const std::uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A note record as the song should hold it.
struct Expected {
  std::uint8_t status;
  std::uint8_t note;
  std::int64_t time;
  bool closing = false;  // any note-off of its channel that ends no note
};

// The note events of the input as the retimed file holds them: instant by
// instant, note-offs first, each at its exact time rounded to a unit; then,
// when the end of track comes a unit or more after the last, the closing
// note-off that holds the rest.
std::vector<Expected> expectedRecords(const std::string& midi, bool closing) {
  std::vector<std::string> warnings;
  const MidiFile file = parseMidiFile(bytesOf(midi), warnings);
  std::vector<Expected> records;
  const TimelineTotals totals = walkTimeline(file, [&](const InstantView& instant) {
    const auto time = static_cast<std::int64_t>(instant.time.roundedUnits());
    for (const Event* e : instant.offs) {
      records.push_back({static_cast<std::uint8_t>(kNoteOff | e->channel()), e->data[0], time});
    }
    for (const Event* e : instant.ons) records.push_back({e->status, e->data[0], time});
    return true;
  });
  const auto end = static_cast<std::int64_t>(totals.end.roundedUnits());
  if (closing && !records.empty() && end > records.back().time) {
    const auto status = static_cast<std::uint8_t>(kNoteOff | (records.back().status & 0x0F));
    records.push_back({status, 0, end, true});
  }
  return records;
}

// Whether a note of `status`'s channel and `note` sounds after `records`.
bool sounds(std::span<const Expected> records, std::uint8_t status, std::uint8_t note) {
  int count = 0;
  for (const Expected& e : records) {
    if ((e.status & 0x0F) != (status & 0x0F) || e.note != note) continue;
    count += (e.status & 0xF0) == kNoteOn ? 1 : -1;
  }
  return count > 0;
}

// The track's length if every event has its status byte and the shortest
// delta-time, as midiprep writes them (the converter reads no running status).
std::size_t plainLength(const MidiFile& file) {
  std::size_t length = 0;
  std::uint64_t tick = 0;
  std::vector<std::uint8_t> quantity;
  const auto delta = [&](std::uint64_t to) {
    quantity.clear();
    appendVarLength(quantity, static_cast<std::uint32_t>(to - tick));
    tick = to;
    return quantity.size();
  };
  for (const Event& e : file.tracks[0].events) {
    length += delta(e.tick);
    if (e.kind == EventKind::kChannel) {
      length += 1 + static_cast<std::size_t>(e.dataLength());
    } else {
      quantity.clear();
      appendVarLength(quantity, e.payloadLength);
      length += (e.kind == EventKind::kMeta ? 2 : 1) + quantity.size() + e.payloadLength;
    }
  }
  return length + delta(file.tracks[0].endTick) + 3;
}

// The bar that the report's line on the song's end names when it lies
// beyond the song's last, which no bar of a tick or more can reach; or 0.
std::uint64_t endBarBeyondTheSong(const std::string& report, const std::string& midi) {
  const std::string line = "midiprep: end: ";
  const std::size_t at = report.find(line);
  const std::size_t bar = at == std::string::npos ? at : report.find("(bar ", at);
  if (bar == std::string::npos || bar > report.find('\n', at)) return 0;
  std::vector<std::string> warnings;
  std::uint64_t lastBar = 1;
  try {
    const MidiFile file = parseMidiFile(bytesOf(midi), warnings);
    lastBar += walkTimeline(file, [](const InstantView&) { return true; }).endTick;
  } catch (const MidiError&) {
    return 0;
  }
  const std::uint64_t named = std::strtoull(report.c_str() + bar + 5, nullptr, 10);
  return named > lastBar ? named : 0;
}

std::string describe(std::uint8_t status, std::uint8_t note, std::int64_t time) {
  return std::to_string(status) + "/" + std::to_string(note) + " at " + std::to_string(time);
}

}  // namespace

MidiprepCase splitMidiprepInput(std::span<const std::uint8_t> input) {
  MidiprepCase c;
  if (input.empty()) return c;
  c.options = input[0];
  c.midi.assign(input.begin() + 1, input.end());
  return c;
}

std::vector<std::uint8_t> joinMidiprepInput(const MidiprepCase& c) {
  std::vector<std::uint8_t> bytes(c.midi.size() + 1);
  bytes[0] = static_cast<std::uint8_t>(c.options);
  std::copy(c.midi.begin(), c.midi.end(), bytes.begin() + 1);
  return bytes;
}

std::vector<std::string> midiprepArguments(const MidiprepCase& c, const fs::path& dir) {
  std::vector<std::string> args;
  if (c.options & kKeepTime) args.push_back("--keep-time");
  if (c.options & kFailingSecond) {
    args.insert(args.end(), {"--report", (dir / "nodir" / "r.tsv").string()});
  }
  if (c.options & (kFit | kFailingSecond)) {
    args.push_back("--fit");
    if (c.options & kThreeVoices) args.insert(args.end(), {"--voices", "3"});
  } else if (c.options & kAllowOverflow) {
    args.push_back("--allow-overflow");
  }
  if (c.options & kEnd) {
    const bool note = (c.options & kThreeVoices) && !(c.options & (kFit | kFailingSecond));
    args.insert(args.end(), {"--end", note ? "note" : "bar"});
    if (c.options & (kFit | kFailingSecond)) args.insert(args.end(), {"--give-way", "time"});
  }
  if (c.options & kVerbose) args.push_back("--verbose");
  if (c.options & kDropDrums) args.insert(args.end(), {"--drop-channels", "9"});
  args.push_back((dir / "IN.MID").string());
  args.push_back((dir / "OUT.MID").string());
  return args;
}

MidiprepOutcome runMidiprepCase(const MidiprepCase& c, const fs::path& dir) {
  const fs::path in = dir / "IN.MID";
  const fs::path written = dir / "OUT.MID";
  testing::writeFile(in, c.midi);
  std::error_code ignored;
  fs::remove(written, ignored);
  if (c.options & kFailingSecond) testing::writeFile(written, olderPrepared());
  MidiprepOutcome outcome;
  outcome.status =
      cli::runCaptured(midiprep::runMidiprep, midiprepArguments(c, dir), outcome.out, outcome.err);
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path() == written) {
      outcome.written = true;
      outcome.file = testing::readFile(written);
    } else if (entry.path() != in) {
      outcome.otherFiles.push_back(entry.path().filename().string());
    }
  }
  return outcome;
}

std::string judgeMidiprepRun(const MidiprepCase& c, const MidiprepOutcome& o) {
  if (o.status != 0 && o.status != 2) return "exit status " + std::to_string(o.status);
  if (!o.otherFiles.empty()) return "a file left behind: " + o.otherFiles.front();
  if (c.options & kFailingSecond) {
    if (o.status != 2) return "status " + std::to_string(o.status) + " with a report not made";
    if (!o.written || o.file != olderPrepared()) return "the older file replaced or removed";
    if (!lastLine(o.err).ends_with("/nodir/r.tsv: No such file or directory\n")) {
      return "a failure that does not name the report";
    }
    return "";
  }
  if (!o.out.empty()) return "something on standard output";
  const auto lines = static_cast<std::size_t>(std::count(o.err.begin(), o.err.end(), '\n'));
  const bool fit = (c.options & kFit) != 0;
  if (!(c.options & kVerbose) && lines > (fit ? kFitReportLines : kReportLines)) {
    return "a report of " + std::to_string(lines) + " lines";
  }
  if (const std::uint64_t bar = endBarBeyondTheSong(o.err, c.midi)) {
    return "the song's end told in bar " + std::to_string(bar) + ", beyond its last";
  }
  if (o.status == 2) {
    if (o.written) return "a file written by a run that failed";
    if (lastLine(o.err).rfind("midiprep: ", 0) != 0) return "a failure without its message";
    return "";
  }
  if (!o.written) return "no file after success";

  std::vector<std::string> warnings;
  MidiFile back;
  try {
    back = parseMidiFile(bytesOf(o.file), warnings);
  } catch (const MidiError& e) {
    return std::string("the written file does not read back: ") + e.what();
  }
  if (!warnings.empty()) return "the written file reads back with a warning: " + warnings[0];
  if (back.format != 0 || back.tracks.size() != 1) return "the written file is not one track";
  const testing::Bytes mark = testing::preparedMark();
  if (o.file.size() < mark.size() ||
      o.file.compare(o.file.size() - mark.size(), mark.size(), testing::asText(mark)) != 0) {
    return "the written file does not end with midiprep's mark";
  }
  if (plainLength(back) + 22 + mark.size() != o.file.size()) {
    return "the written file has running status or padded delta-times";
  }

  const bool overflow = o.err.find(" notes sounding at ") != std::string::npos ||
                        o.err.find(" notes sound at once in ") != std::string::npos;
  if (overflow && (fit || !(c.options & kAllowOverflow))) {
    return "a file written where more than 7 notes sound";
  }
  const MemoryRun run = convertInMemory(bytesOf(o.file), "PREP.MID");
  if (run.status != 0) {
    if (overflow) return "";
    return "the converter refuses the written file (status " + std::to_string(run.status) +
           "): " + lastLine(run.log);
  }
  if ((c.options & (kKeepTime | kFit | kDropDrums)) != 0) return "";
  if ((c.options & kEnd) && !(c.options & kThreeVoices)) return "";

  // Retimed: every record at its note event's exact time, rounded.
  const std::vector<sngdump::Record> records = sngdump::readSongText(run.song).records;
  const std::vector<Expected> expected = expectedRecords(c.midi, !(c.options & kEnd));
  if (records.size() != expected.size()) {
    return std::to_string(records.size()) + " records for " + std::to_string(expected.size()) +
           " note events";
  }
  for (std::size_t i = 0; i < records.size(); ++i) {
    const sngdump::Record& r = records[i];
    const Expected& e = expected[i];
    if (e.closing && r.status == e.status && r.time == e.time &&
        !sounds(std::span(expected).first(i), r.status, r.note)) {
      continue;
    }
    if (r.status != e.status || r.note != e.note || r.time != e.time) {
      return "record " + std::to_string(i + 1) + " is " + describe(r.status, r.note, r.time) +
             ", the note event " + describe(e.status, e.note, e.time);
    }
  }
  return "";
}

std::vector<std::pair<std::string, MidiprepCase>> midiprepSeeds() {
  using namespace testing;  // the builders
  std::vector<std::pair<std::string, Bytes>> files = seedInputs();
  // As sequencers write them: a tempo track, running status, controllers,
  // a velocity-0 note-on, drums, a chord too large and a tempo change.
  files.push_back(
      {"sequencer",
       join({header(1, 3, 480),
             track(join({tempo(0, 600000), meta(0, kMetaTimeSignature, {3, 2, 24, 8}),
                         tempo(960, 400000), endOfTrack()})),
             track(join({event(0, {0xC0, 5}), event(0, {0x90, 60, 90}), event(240, {60, 0}),
                         event(0, {0xB0, 7, 100}), event(0, {0x90, 64, 80}), event(0, {67, 80}),
                         event(0, {71, 80}), event(0, {74, 80}), noteOff(480, 64), noteOff(0, 67),
                         noteOff(0, 71), noteOff(0, 74), endOfTrack()})),
             track(join({noteOn(240, 36, 100, 9), noteOn(0, 42, 100, 9), noteOn(0, 46, 100, 9),
                         noteOn(0, 49, 100, 9), noteOff(120, 36, 64, 9), noteOff(0, 42, 64, 9),
                         noteOff(0, 46, 64, 9), noteOff(0, 49, 64, 9), endOfTrack()}))})});
  // A tempo of 0 and rests that no delta-time of the written file reaches.
  files.push_back(
      {"tempo-zero", smf0(96, {tempo(0, 0), noteOn(0, 60), event(0x0FFFFFFF, {0xB0, 7, 1}),
                               event(0x0FFFFFFF, {0xB0, 7, 2}), noteOff(1, 60), endOfTrack()})});
  // Two tracks played one after the other.
  files.push_back(
      {"format-2",
       join({header(2, 2, 96), track(join({noteOn(0, 60), noteOff(96, 60), endOfTrack(5)})),
             track(join({noteOn(0, 64), noteOff(96, 64), endOfTrack()}))})});
  const unsigned mixes[] = {0,
                            kKeepTime,
                            kAllowOverflow,
                            kAllowOverflow | kVerbose | kKeepTime,
                            kFit,
                            kFit | kThreeVoices | kDropDrums,
                            kEnd,
                            kEnd | kThreeVoices,
                            kFit | kEnd,
                            kFailingSecond};
  std::vector<std::pair<std::string, MidiprepCase>> seeds;
  for (const auto& [name, bytes] : files) {
    for (unsigned options : mixes) {
      seeds.push_back({name + "-" + std::to_string(options),
                       {options, std::string(bytes.begin(), bytes.end())}});
    }
  }
  return seeds;
}

}  // namespace notepack::fuzz
