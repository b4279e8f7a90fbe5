#include "run_invariants.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "delay.hpp"
#include "smf.hpp"
#include "vlq.hpp"

namespace notepack::fuzz {
namespace {

// The messages of a run that ends before the song file is opened.
constexpr std::array<std::string_view, 5> kCheckMessages = {
    "Error: Can't find MIDI header data!\n", "Error: MIDI file is not format 0!\n",
    "Error: MIDI file contains multiple tracks!\n", "Error: Can't find MIDI track data!\n",
    "Error: Unexpected end of MIDI file!\n"};
// The messages of a run that ends inside the track.
constexpr std::array<std::string_view, 3> kTrackMessages = {
    "Error: Unexpected end of MIDI file!\n", "Error: Delay too long for the song format!\n",
    "Exceeds SNES polyphonic limits!"};
// The chunk headers before the first event.
constexpr std::uint64_t kHeaderBytes = 22;

bool endsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

template <std::size_t N>
bool endsWithOneOf(std::string_view text, const std::array<std::string_view, N>& tails) {
  for (std::string_view tail : tails) {
    if (endsWith(text, tail)) return true;
  }
  return false;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the data lines into `bytes`. `complete` says that the closing line
// must be there; without it every line must be full. "" when well formed.
std::string readDataLines(std::string_view text, bool complete, std::vector<std::uint8_t>& bytes) {
  std::size_t lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return "data line without a line end";
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    const bool last = text.empty();
    std::size_t count = 0;
    if (!line.empty()) {
      constexpr std::string_view kHead = "        DB   ";
      if (line.substr(0, kHead.size()) != kHead) return "bad line head";
      line.remove_prefix(kHead.size());
      while (!line.empty()) {
        if (count > 0) {
          if (line[0] != ',') return "bytes not separated by a comma";
          line.remove_prefix(1);
        }
        if (line.size() < 3 || line[0] != '$') return "byte without its $ and two digits";
        const int high = hexDigit(line[1]);
        const int low = hexDigit(line[2]);
        if (high < 0 || low < 0) return "byte not in upper-case hexadecimal";
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
        line.remove_prefix(3);
        ++count;
      }
      if (count == 0) return "line head without bytes";
    }
    if (count > 16) return "more than 16 bytes on a line";
    const bool closing = complete && last;
    if (!closing && count != 16) return "a line before the closing line is not full";
    if (closing && count == 16) return "the closing line is full";
  }
  if (complete && lineNumber == 0) return "no closing line";
  return "";
}

// Walks the note records, collecting their delays; `whole` says the last one
// may not be cut off. A run may end inside the event whose record it has just
// written.
std::string readRecords(const std::vector<std::uint8_t>& bytes, bool whole, std::uint64_t events,
                        std::vector<std::int64_t>& delays) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t delayBytes = delayHasSecondByte(bytes[i]) ? 2 : 1;
    const std::size_t recordEnd = i + delayBytes + 2;
    if (recordEnd > bytes.size()) {
      if (whole) return "the data ends inside a note record";
      break;
    }
    const std::uint8_t status = bytes[i + delayBytes];
    if (status < kNoteOff || status > (kNoteOn | 0x0F))
      return "a record whose status is not a note-on or note-off";
    delays.push_back(decodeDelay(bytes[i], delayBytes == 2 ? bytes[i + 1] : 0));
    i = recordEnd;
  }
  if (delays.size() > events) return "more note records than events read";
  return "";
}

// The number that follows `prefix` at the start of `line`, if it is there.
std::optional<std::uint64_t> numberAfter(std::string_view line, std::string_view prefix) {
  if (line.substr(0, prefix.size()) != prefix) return std::nullopt;
  line.remove_prefix(prefix.size());
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
  if (error != std::errc() || end == line.data()) return std::nullopt;
  return value;
}

// True when a track name of the input may hold a line end: the converter
// logs the name as it stands, so lines after that one may be its text and
// not lines of the log. The converter reads every status from F0 up as a
// meta event whose type follows, so every such byte followed by 03 in the
// input is taken for a track name, which can only make this say true too
// often.
bool trackNameMayBreakLines(std::span<const std::uint8_t> input) {
  for (std::size_t at = 0; at + 1 < input.size(); ++at) {
    if (input[at] < kSysexStatus || input[at + 1] != kMetaTrackName) continue;
    std::size_t next = at + 2;
    std::uint32_t length = 0;
    std::uint8_t byte = 0x80;
    while (continuesVarLength(byte) && next < input.size()) {
      byte = input[next++];
      length = addVarLengthByte(length, byte);
    }
    const std::size_t end = std::min<std::size_t>(input.size(), next + std::size_t{length});
    for (std::size_t i = next; i < end && input[i] != 0; ++i) {
      if (input[i] == '\n') return true;
    }
  }
  return false;
}

// Holds the note records against the log: the delay of each is the
// conversion of the ticks that its log line shows, at the division and the
// tempo that the log showed last; only a run ended by a delay too long shows
// one on a note line, its last. `complete` says that every note line has its
// record. A track name may hold line ends and anything after them, lines that
// look like event lines among them: the log of such an input is not read this
// way, nor one with more event lines than the run read events.
std::string checkDelays(std::span<const std::uint8_t> input, std::string_view log,
                        std::uint64_t passes, const std::vector<std::int64_t>& delays,
                        bool complete) {
  if (trackNameMayBreakLines(input)) return "";
  std::uint64_t eventLines = log.starts_with("delta ") ? 1 : 0;
  for (std::size_t at = log.find("\ndelta "); at != std::string_view::npos;
       at = log.find("\ndelta ", at + 1)) {
    ++eventLines;
  }
  if (eventLines > passes + 1) return "";
  const bool endedTooLong = endsWith(log, "Error: Delay too long for the song format!\n");
  std::uint64_t division = 0;
  bool eventSeen = false;
  std::uint64_t tempo = kDefaultTempo;
  std::size_t notes = 0;
  bool tooLong = false;
  while (!log.empty()) {
    const std::size_t end = log.find('\n');
    const std::string_view line = log.substr(0, end);
    log.remove_prefix(end == std::string_view::npos ? log.size() : end + 1);
    // The division line comes before every event line; one after them is
    // text of a track name.
    if (const auto q = numberAfter(line, "QUARTERNOTE DIVISION: "); q && !eventSeen) division = *q;
    eventSeen = eventSeen || line.starts_with("delta ");
    const std::size_t dash = line.find("- ");
    if (!line.starts_with("delta ") || dash == std::string_view::npos) continue;
    const std::string_view event = line.substr(dash + 2);
    if (const auto t = numberAfter(event, "META: tempo = ")) tempo = *t;
    if (!event.starts_with("NOTE ON:") && !event.starts_with("NOTE OFF:")) continue;
    std::string_view ticks = line.substr(6, dash - 6);
    while (ticks.starts_with(' ')) ticks.remove_prefix(1);
    const auto delta = numberAfter(ticks, "");
    if (!delta || division == 0) return "a note line without its ticks or a division";
    if (tooLong) return "a note after a delay too long for the song format";
    const std::int64_t units = convertDelay(*delta, static_cast<std::uint16_t>(division),
                                            static_cast<std::uint32_t>(tempo));
    tooLong = units > kMaxDelay;
    if (notes < delays.size() && delays[notes] != units) {
      return "a note record's delay is not the conversion of the ticks on its log line";
    }
    ++notes;
  }
  if (delays.size() > notes) return "more note records than note lines in the log";
  if (complete && delays.size() != notes) return "a note line without its record";
  if (tooLong != endedTooLong) return "a delay too long for the song format, not reported so";
  return "";
}

}  // namespace

std::string checkRun(std::span<const std::uint8_t> input, const MemoryRun& run) {
  const std::string base(kInputName.substr(0, kInputName.find('.')));
  const std::string logHead = "file: " + std::string(kInputName) + " -> " + base + ".SNG\n\n";
  const std::string songHead = ";;\n;; Output from NOTEPACK\n;; \n;;\n;; Input File - " +
                               std::string(kInputName) + "\n\n\nsong_" + base + "\n";
  if (run.log.substr(0, logHead.size()) != logHead)
    return "the log does not start with the file line";
  if (run.consumed > input.size()) return "more bytes consumed than the input holds";
  if (run.passes > 0 && run.consumed < kHeaderBytes + 2 * run.passes) {
    return "an event was read from fewer than two bytes";
  }
  if (run.status != 0 && run.status != 3) return "exit status " + std::to_string(run.status);

  const bool songStarted = !run.song.empty();
  if (songStarted && run.song.substr(0, songHead.size()) != songHead) {
    return "the song file does not start with its header and label";
  }
  const std::string_view data =
      songStarted ? std::string_view(run.song).substr(songHead.size()) : std::string_view();
  std::vector<std::uint8_t> bytes;

  if (run.status == 0) {
    if (!run.errors.empty()) return "status 0 with a report on the error stream";
    if (!endsWith(run.log, "- META: end track\n")) return "status 0 without the end-of-track event";
    if (!songStarted) return "status 0 without a song file";
    std::vector<std::int64_t> delays;
    std::string broken = readDataLines(data, true, bytes);
    if (broken.empty()) broken = readRecords(bytes, true, run.passes, delays);
    if (broken.empty()) broken = checkDelays(input, run.log, run.passes, delays, true);
    return broken.empty() ? "" : "status 0: " + broken;
  }

  if (!run.errors.empty()) {
    if (run.errors != "Floating point error: Divide by 0.\nAbnormal program termination\n" &&
        run.errors != "Floating point error: Domain.\nAbnormal program termination\n") {
      return "an unknown report on the error stream";
    }
    if (!endsWith(run.log, "- ")) return "a floating-point fault away from a conversion";
    if (run.song != songHead) return "a floating-point fault with data in the song file";
    return "";
  }
  if (!songStarted) {
    return endsWithOneOf(run.log, kCheckMessages) ? "" : "status 3 without a message of the checks";
  }
  if (!endsWithOneOf(run.log, kTrackMessages)) return "status 3 without a message of the track";
  std::vector<std::int64_t> delays;
  std::string broken = readDataLines(data, false, bytes);
  if (broken.empty()) broken = readRecords(bytes, false, run.passes + 1, delays);
  if (broken.empty()) broken = checkDelays(input, run.log, run.passes, delays, false);
  return broken.empty() ? "" : "status 3: " + broken;
}

}  // namespace notepack::fuzz
