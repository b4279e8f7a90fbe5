/*
 * Turns raw bytes into a sngdump case, runs the tool on it in memory and decides whether the
 * outcome keeps the tool's promises. The bytes are split into options, song and MIDI source; the
 * run writes the two texts into a directory, passes the options as arguments and collects status,
 * streams and files. The judge sees only the case and that outcome, so it can also be given
 * outcomes made by hand. For a run that did not fail, it reads the song itself, writes it out
 * again and compares. The seeds come from the converter's own output, with a few songs written by
 * hand.
 */
#include "sngdump_invariants.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string_view>

#include "delay.hpp"
#include "hex.hpp"
#include "process.hpp"
#include "run_control.hpp"
#include "run_invariants.hpp"
#include "seed_inputs.hpp"
#include "sngdump.hpp"
#include "song_reader.hpp"
#include "tool_cli.hpp"

namespace notepack::fuzz {
namespace {

namespace fs = std::filesystem;

std::string hexPair(std::uint8_t b) {
  const auto [high, low] = hexDigits(b);
  return std::string{'$', high, low};
}

// The song as the converter would have written it: the header, then the
// bytes 16 to a line, then a closing line of fewer (or an empty one).
std::string canonicalSong(const sngdump::SongText& song) {
  // The records are encoded back into one run of bytes first, because line breaks fall every 16
  // bytes without regard to where a record ends.
  std::vector<std::uint8_t> bytes;
  for (const sngdump::Record& r : song.records) {
    const DelayBytes delay = encodeDelay(r.delay);
    for (int i = 0; i < delay.count; ++i) bytes.push_back(delay.bytes[i]);
    bytes.push_back(r.status);
    bytes.push_back(r.note);
  }
  std::string text = ";;\n;; Output from NOTEPACK\n;; \n;;\n;; Input File - " +
                     song.header.inputName + "\n\n\n" + song.header.label + "\n";
  std::size_t i = 0;
  // Runs once more after a full line, so the text always closes with a short one. 7 bytes give one
  // line of 7; 16 bytes give a full line and then an empty one, since i and end are both 16 by
  // then.
  while (true) {
    const std::size_t end = std::min(i + 16, bytes.size());
    if (end > i) text += "        DB   ";
    for (std::size_t j = i; j < end; ++j) {
      if (j != i) text += ',';
      text += hexPair(bytes[j]);
    }
    text += "\n";
    if (end - i < 16) break;
    i = end;
  }
  return text;
}

// Undoes CR LF line ends so that a song saved that way still compares equal. A carriage return
// anywhere else stays in and makes the comparison fail.
std::string withoutCarriageReturns(const std::string& text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    plain += text[i];
  }
  return plain;
}

// The picture that a case with kFailingSecond finds, and must leave.
constexpr std::string_view kOlderPicture = "<svg>an older picture</svg>\n";
// Only the end of the message is fixed, as the directory in front of it differs from run to run.
constexpr std::string_view kMissingFolderEnd = "/nodir/OUT.wav: No such file or directory\n";

// The last line with its line end, or "" when the text does not finish with one, so a message
// broken off midway never matches. For a lone line end, size() - 2 wraps round to npos, the search
// finds position 0 and the result is "".
std::string lastLine(const std::string& text) {
  if (text.empty() || text.back() != '\n') return "";
  const std::size_t start = text.rfind('\n', text.size() - 2);
  return text.substr(start == std::string::npos ? 0 : start + 1);
}

}  // namespace

// Accepts any bytes. For example 05 00 02 41 42 43 gives options 5, the song "AB" and the source
// "C".
SngdumpCase splitSngdumpInput(std::span<const std::uint8_t> input) {
  SngdumpCase c;
  if (input.empty()) return c;
  c.options = input[0];
  // With fewer than three bytes there is no complete length, and song and source both stay empty.
  std::size_t length = input.size() > 2 ? (std::size_t{input[1]} << 8 | input[2]) : 0;
  const std::size_t start = std::min<std::size_t>(3, input.size());
  // A length beyond the end is cut to what is there, which leaves the source empty.
  length = std::min(length, input.size() - start);
  c.song.assign(input.begin() + static_cast<std::ptrdiff_t>(start),
                input.begin() + static_cast<std::ptrdiff_t>(start + length));
  c.midi.assign(input.begin() + static_cast<std::ptrdiff_t>(start + length), input.end());
  return c;
}

// The reverse of splitSngdumpInput, exact for songs of up to 65535 bytes. A longer song loses its
// tail, since the length has only two bytes, and all defined options together make 127, which fits
// in one.
std::vector<std::uint8_t> joinSngdumpInput(const SngdumpCase& c) {
  const std::size_t length = std::min<std::size_t>(c.song.size(), 0xFFFF);
  std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(c.options),
                                  static_cast<std::uint8_t>(length >> 8),
                                  static_cast<std::uint8_t>(length & 0xFF)};
  for (const std::string_view text :
       {std::string_view(c.song).substr(0, length), std::string_view(c.midi)}) {
    for (const char ch : text) bytes.push_back(static_cast<std::uint8_t>(ch));
  }
  return bytes;
}

SngdumpOutcome runSngdumpCase(const SngdumpCase& c, const fs::path& dir) {
  const fs::path song = dir / "SONG.SNG";
  const fs::path midi = dir / "SOURCE.MID";
  const fs::path svg = dir / "OUT.svg";
  testing::writeFile(song, c.song);
  testing::writeFile(midi, c.midi);
  std::error_code ignored;
  // The directory serves many cases, so the picture of an earlier one must go or it would be taken
  // for this run's. Having none to remove is normal, hence the ignored error.
  fs::remove(svg, ignored);
  const bool failing = (c.options & kFailingSecond) != 0;
  if (failing) testing::writeFile(svg, kOlderPicture);
  std::vector<std::string> args;
  if (c.options & kWithMidi) args.insert(args.end(), {"--midi", midi.string()});
  // Both kWithRemoved and kFailingSecond need a picture, so either brings --svg with it even when
  // kWithSvg is not set.
  if ((c.options & (kWithSvg | kWithRemoved)) || failing) {
    args.insert(args.end(), {"--svg", svg.string()});
  }
  if (c.options & kWithRemoved) {
    args.insert(args.end(), {"--removed", midi.string(), "--drum-channels", "0,9"});
  }
  // Nothing here creates "nodir", so the sound file cannot be opened.
  if (failing) args.insert(args.end(), {"--wav", (dir / "nodir" / "OUT.wav").string()});
  if (c.options & kJson) args.push_back("--json");
  if (c.options & kSummaryOnly) args.push_back("--summary");
  // A tolerance means nothing without a source: the tool calls it bad usage.
  if ((c.options & kNoTolerance) && (c.options & kWithMidi)) {
    args.insert(args.end(), {"--tolerance", "0"});
  }
  args.push_back(song.string());

  SngdumpOutcome outcome;
  outcome.status = cli::runCaptured(sngdump::runSngdump, args, outcome.out, outcome.err);
  // Looks at the directory after the run and not at what the tool reports, so a temporary file
  // that it left is found as well.
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path() == svg) {
      outcome.svgWritten = true;
      outcome.svg = testing::readFile(svg);
    } else if (entry.path() != song && entry.path() != midi) {
      outcome.otherFiles.push_back(entry.path().filename().string());
    }
  }
  return outcome;
}

// The checks run from the general to the particular, and the first that fails is the answer. The
// later ones rely on the earlier: by the time the song is read, the status can only be 0 or 3.
std::string judgeSngdumpRun(const SngdumpCase& c, const SngdumpOutcome& o) {
  if (o.status != 0 && o.status != 2 && o.status != 3) {
    return "exit status " + std::to_string(o.status);
  }
  if (!o.otherFiles.empty()) return "a file left behind: " + o.otherFiles.front();
  // Settled before the song is looked at: whatever the song holds, the run must end with status 2
  // and its last message must name the sound file.
  if (c.options & kFailingSecond) {
    if (o.status != 2) return "status " + std::to_string(o.status) + " with a sound file not made";
    if (!o.svgWritten || o.svg != kOlderPicture) return "the older picture replaced or removed";
    if (!lastLine(o.err).ends_with(kMissingFolderEnd))
      return "a failure that does not name the sound file";
    return "";
  }
  if (o.status == 2) {
    if (o.svgWritten) return "a picture written by a run that failed";
    if (lastLine(o.err).rfind("sngdump: ", 0) != 0) return "a failure without its message";
    return "";
  }
  if (o.status == 3 && !(c.options & kWithMidi)) return "timing verdict without --midi";

  // Success, or a verdict: the song must be one that the converter could
  // have written, byte for byte.
  sngdump::SongText song;
  try {
    song = sngdump::readSongText(c.song);
  } catch (const sngdump::SongError& e) {
    return "status " + std::to_string(o.status) +
           " for a song that is not well formed: " + e.message;
  }
  // Stricter than reading alone: this catches a text that the reader accepts but that differs from
  // the converter's in some detail, such as spacing or the way a delay is encoded.
  if (canonicalSong(song) != withoutCarriageReturns(c.song)) {
    return "status " + std::to_string(o.status) + " for a song not as the converter writes it";
  }
  const std::string records = std::to_string(song.records.size());
  const bool picture = (c.options & (kWithSvg | kWithRemoved)) != 0;
  if (picture) {
    if (!o.svgWritten) return "no picture after success";
    // A picture that was only partly written lacks its closing tag on the last line.
    if (o.svg.rfind("<?xml", 0) != 0 || lastLine(o.svg) != "</svg>\n") return "a cut picture";
  }
  // Stays true without --midi, so the comparison with the status at the end then asks for status
  // 0.
  bool within = true;
  // Tested before the picture, because --json brings a report even when a picture is asked for
  // too.
  if (c.options & kJson) {
    nlohmann::json doc;
    try {
      doc = nlohmann::json::parse(o.out);
    } catch (const nlohmann::json::exception& e) {
      return std::string("JSON that does not parse: ") + e.what();
    }
    if (doc.at("summary").at("records").get<std::size_t>() != song.records.size()) {
      return "the JSON summary miscounts the records";
    }
    // With --summary the list of records is not looked at; the count in the summary has been
    // compared already.
    if (!(c.options & kSummaryOnly) && doc.at("records").size() != song.records.size()) {
      return "the JSON lists another number of records";
    }
    if (c.options & kWithMidi) within = doc.at("timing").at("within").get<bool>();
  } else if (picture && !(c.options & kSummaryOnly)) {
    // Asked for a picture alone: no report, the verdict on standard error.
    if (!o.out.empty()) return "a report that was not asked for";
    if (c.options & kWithMidi) within = o.err.find(": timing within ") != std::string::npos;
  } else {
    // The line end after the number matters: without it, a count of 2 would also be found in
    // "records: 20".
    if (o.out.find("\nsummary:\n  records: " + records + "\n") == std::string::npos) {
      return "the summary miscounts the records";
    }
    if (c.options & kWithMidi)
      within = o.out.find("\n  verdict: timing within ") != std::string::npos;
  }
  // Wrong both ways: status 0 with a verdict that is not "within", and status 3 with one that is.
  if ((o.status == 0) != within) return "the verdict disagrees with the status";
  if (o.status == 3 && lastLine(o.err).rfind("sngdump: ", 0) != 0) return "a verdict not told";
  return "";
}

std::vector<std::pair<std::string, SngdumpCase>> sngdumpSeeds() {
  std::vector<std::pair<std::string, SngdumpCase>> seeds;
  // Every option bit is in at least one mix. The values differ from each other, which keeps the
  // seed names apart: "chord-3" is the chord with --midi and --svg.
  const unsigned mixes[] = {0,
                            kWithMidi,
                            kWithMidi | kWithSvg,
                            kWithRemoved,
                            kWithMidi | kJson,
                            kWithMidi | kSummaryOnly | kNoTolerance,
                            kWithSvg | kJson | kSummaryOnly,
                            kWithMidi | kFailingSecond};
  for (const auto& [name, midi] : seedInputs()) {
    const MemoryRun run = convertInMemory(midi, kInputName);
    // A conversion that stopped before writing any song gives the tool nothing to read. One that
    // failed later is kept, with the song as far as it got.
    if (run.song.empty()) continue;
    const std::string source(midi.begin(), midi.end());
    for (unsigned options : mixes) {
      seeds.push_back({name + "-" + std::to_string(options), {options, run.song, source}});
    }
    if (run.status == 0) {
      std::string crlf;
      // Every line end becomes CR LF, which withoutCarriageReturns takes back when the run is
      // judged.
      for (char ch : run.song) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
      seeds.push_back({name + "-crlf", {kWithMidi, crlf, source}});
    }
  }
  const std::string head =
      ";;\n;; Output from NOTEPACK\n;; \n;;\n;; Input File - S.MID\n\n\nsong_S\n";
  // Eight notes start together on channel 0, then channel 3 gets a note-off for a note that was
  // never started. The 27 bytes break after the 16th, which is the delay of the sixth record, so
  // that record runs over two lines.
  seeds.push_back({"crowd",
                   {kWithSvg | kJson,
                    head + "        DB   $00,$90,$3C,$00,$90,$3D,$00,$90,$3E,$00,$90,$3F,"
                           "$00,$90,$40,$00\n        DB   $90,$41,$00,$90,$42,$00,$90,"
                           "$43,$01,$83,$20\n",
                    ""}});
  // The data stops one byte into its second record.
  seeds.push_back({"cut-record", {0, head + "        DB   $00,$90,$3C,$80\n", ""}});
  // The text ends right after the label, without even the empty line that closes a song with no
  // data.
  seeds.push_back({"no-closing-line", {kWithSvg, head, ""}});
  seeds.push_back({"empty", {kWithSvg, "", ""}});
  return seeds;
}

}  // namespace notepack::fuzz
