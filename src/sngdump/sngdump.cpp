#include "sngdump.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "atomic_file.hpp"
#include "audio_render.hpp"
#include "bar_lines.hpp"
#include "cli_options.hpp"
#include "delay.hpp"
#include "midi_timing.hpp"
#include "note_names.hpp"
#include "output.hpp"
#include "piano_roll.hpp"
#include "piano_roll_layout.hpp"
#include "sngdump_options.hpp"
#include "song_reader.hpp"
#include "song_records.hpp"
#include "sound_driver.hpp"
#include "tool_cli.hpp"
#include "wav_output.hpp"

namespace notepack::sngdump {
namespace {

using cli::Failure;
using cli::kFileStatus;

constexpr const char* kDescription =
    "Reads a song file written by notepack and reports what the sound driver\n"
    "will play: one line per note record, then a summary.\n"
    "\n"
    "Times are counted from the start of the song, in driver units of 3 ms and\n"
    "in milliseconds. Notes are MIDI note numbers, named with middle C (60) as C4.\n"
    "\n"
    "The sound of --wav previews the driver's notes and timing, not its instruments:\n"
    "each note at its equal-tempered pitch, a pulse wave of its own width for each\n"
    "channel, a triangle below C3, noise bursts for the drums of channel 9.";

constexpr const char* kExitStatus =
    "Exit status: 0 done, 1 bad usage, 2 a file that cannot be read or written,\n"
    "or that is not a song file (or MIDI file) as expected.";

// From 1 to 3600: rows shorter than a second would make a picture of
// thousands of rows, and longer than an hour a row of nothing to see.
CLI::Validator rowSecondsCheck() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        if (end == text.c_str() || *end != '\0' || !(value >= 1 && value <= 3600)) {
          return "a number of seconds from 1 to 3600 is needed, not " + text;
        }
        return "";
      },
      "", "seconds");
}

// The command line bound to `options`: one line per option.
void bindOptions(CLI::App& app, Options& options) {
  app.add_option("SONG.SNG", options.song, "the song file to read")->required();
  CLI::Option* svg =
      app.add_option("--svg", options.svg, "also draw the song as a piano roll into OUT.svg")
          ->type_name("OUT.svg");
  app.add_option("--midi", options.midi,
                 "compare the song's timing with the MIDI file (of any\n"
                 "format) that it was converted from")
      ->type_name("SOURCE.MID");
  CLI::Option* wav = app.add_option("--wav", options.wav,
                                    "also render the song as sound into OUT.wav; the\n"
                                    "name's end picks the format: .wav, .flac or .ogg")
                         ->type_name("OUT.wav");
  app.add_option("--rate", options.rate,
                 "samples per second of the sound of --wav,\n" + std::to_string(kMinSampleRate) +
                     " to " + std::to_string(kMaxSampleRate))
      ->type_name("HZ")
      ->check(CLI::Range(kMinSampleRate, kMaxSampleRate).description(""))
      ->needs(wav)
      ->capture_default_str();
  app.add_option("--bars", options.bars,
                 "draw the bar lines and numbers of this MIDI file in the\n"
                 "picture (by default those of the --midi file; give the\n"
                 "original here when that one is retimed)")
      ->type_name("ORIG.MID")
      ->needs(svg);
  app.add_option("--row-seconds", options.rowSeconds,
                 "seconds of the song per row of the picture: a longer\n"
                 "song is drawn in rows, one under the other")
      ->type_name("S")
      ->check(rowSecondsCheck())
      ->needs(svg);
}

std::string format(const char* pattern, auto... values) {
  char text[256];
  std::snprintf(text, sizeof text, pattern, values...);
  return text;
}

std::int64_t milliseconds(std::int64_t units) {
  return units * kUnitMicroseconds / 1000;
}

std::string clockTime(std::int64_t units) {
  const std::int64_t ms = milliseconds(units);
  return format("%lld:%02lld.%03lld", static_cast<long long>(ms / 60000),
                static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
}

std::string describeNote(unsigned channel, unsigned note) {
  return noteName(note) + " (" + std::to_string(note) + ") on channel " + std::to_string(channel);
}

std::string eventName(std::uint8_t status) {
  return (status & 0xF0) == 0x90 ? "note-on" : "note-off";
}

void reportRecords(const std::vector<Record>& records, cli::Output& out) {
  out << "  record     units        ms  delay  event     channel  note\n";
  for (std::size_t i = 0; i < records.size(); ++i) {
    const Record& r = records[i];
    out << format("%8zu %9lld %9lld %6d  %-8s  %7u  %4u %s\n", i + 1,
                  static_cast<long long>(r.time), static_cast<long long>(milliseconds(r.time)),
                  r.delay, eventName(r.status).c_str(), r.channel(), unsigned{r.note},
                  noteName(r.note).c_str());
  }
}

void reportSummary(const std::vector<Record>& records, const Analysis& a, cli::Output& out) {
  out << "\nsummary:\n";
  out << "  records: " + std::to_string(records.size()) + "\n";
  out << "  note-ons per channel:";
  bool any = false;
  for (unsigned channel = 0; channel < 16; ++channel) {
    if (a.noteOnsPerChannel[channel] == 0) continue;
    out << (any ? ", " : " ") + std::to_string(channel) + ": " +
               std::to_string(a.noteOnsPerChannel[channel]);
    any = true;
  }
  out << (any ? "\n" : " none\n");
  out << format("  length: %lld units, %lld ms (%s)\n", static_cast<long long>(a.length),
                static_cast<long long>(milliseconds(a.length)), clockTime(a.length).c_str());
  if (a.peak == 0) {
    out << "  peak: no notes sounding\n";
  } else {
    const Record& at = records[a.peakRecord];
    out << format("  peak: %d note%s sounding, first at %lld ms (record %zu)\n", a.peak,
                  a.peak == 1 ? "" : "s", static_cast<long long>(milliseconds(at.time)),
                  a.peakRecord + 1);
  }
  out << "  more than " + std::to_string(kPolyphonyLimit) + " notes sounding:";
  out << (a.crowds.empty() ? " never\n" : "\n");
  for (const Crowd& c : a.crowds) {
    out << format("    at %lld ms (record %zu): %d notes\n",
                  static_cast<long long>(milliseconds(c.time)), c.record + 1, c.sounding);
  }
  std::string hanging;
  for (const Note& n : a.notes) {
    if (n.released) continue;
    hanging += format("    %s from %lld ms (record %zu)\n", describeNote(n.channel, n.note).c_str(),
                      static_cast<long long>(milliseconds(n.start)), n.onRecord + 1);
  }
  out << "  note-ons never released:";
  out << (hanging.empty() ? " none\n" : "\n" + hanging);
  out << "  note-offs of notes not sounding:";
  out << (a.strayOffs.empty() ? " none\n" : "\n");
  for (std::size_t i : a.strayOffs) {
    const Record& r = records[i];
    out << format("    %s at %lld ms (record %zu)\n", describeNote(r.channel(), r.note).c_str(),
                  static_cast<long long>(milliseconds(r.time)), i + 1);
  }
}

void reportTiming(const std::string& path, const std::vector<Record>& records, cli::Output& out) {
  const std::string bytes = cli::readFile(path);
  MidiTiming timing;
  try {
    timing = readMidiTiming(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  } catch (const MidiError& e) {
    throw Failure{path + ": " + e.what(), kFileStatus};
  }
  // The MIDI file's note events per kind, channel and number, in time order:
  // each record takes the first one of its own that is left.
  const auto key = [](std::uint8_t status, std::uint8_t note) {
    return static_cast<unsigned>(status) << 8 | note;
  };
  std::map<unsigned, std::deque<const MidiNoteEvent*>> events;
  for (const MidiNoteEvent& e : timing.notes) events[key(e.status, e.note)].push_back(&e);

  double largest = 0;
  double total = 0;
  std::size_t compared = 0;
  std::size_t where = 0;
  const MidiNoteEvent* largestEvent = nullptr;
  std::string unmatched;
  std::size_t unmatchedCount = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const Record& r = records[i];
    std::deque<const MidiNoteEvent*>& candidates = events[key(r.status, r.note)];
    if (candidates.empty()) {
      if (unmatchedCount++ == 0) {
        unmatched = " (first: record " + std::to_string(i + 1) + ", a " + eventName(r.status) +
                    " of " + describeNote(r.channel(), r.note) + ")";
      }
      continue;
    }
    const MidiNoteEvent* e = candidates.front();
    candidates.pop_front();
    const double difference = e->at.millisecondsBefore(r.time);
    total += difference;
    ++compared;
    if (largestEvent == nullptr || std::fabs(difference) > std::fabs(largest)) {
      largest = difference;
      where = i;
      largestEvent = e;
    }
  }
  if (compared == 0 && !records.empty()) {
    throw Failure{path +
                      ": no record of the song matches a note event of this file: not the file "
                      "it was converted from",
                  kFileStatus};
  }
  std::size_t left = 0;
  for (const auto& [k, rest] : events) left += rest.size();

  out << "\ntiming against " + path + " (division " + std::to_string(timing.division) + "):\n";
  out << "  note records compared: " + std::to_string(compared) + "\n";
  out << "  records without a note event in the MIDI file: " + std::to_string(unmatchedCount) +
             unmatched + "\n";
  out << "  note events of the MIDI file not in the song: " + std::to_string(left) + "\n";
  if (largestEvent == nullptr) return;
  const Record& r = records[where];
  out << format(
      "  largest difference: %+.3f ms at record %zu (%s of %s): %.3f ms in the MIDI file, "
      "%lld ms in the song\n",
      largest, where + 1, eventName(r.status).c_str(), describeNote(r.channel(), r.note).c_str(),
      largestEvent->at.seconds() * 1000.0, static_cast<long long>(milliseconds(r.time)));
  out << format("  mean difference: %+.3f ms\n", total / static_cast<double>(compared));
}

// The sound of `analysis` into `file`, in the format that its name asks for.
void writeWav(cli::AtomicFile& file, SoundFormat asked, const Analysis& analysis, unsigned rate,
              cli::Output& err) {
  if (!analysis.crowds.empty()) {
    const Crowd& first = analysis.crowds.front();
    // Built whole rather than through format(): the path may be of any length.
    err << "sngdump: warning: " + file.path() + " has more than " +
               std::to_string(kPolyphonyLimit) +
               " notes sounding at once, which the driver cannot play; first at " +
               std::to_string(milliseconds(first.time)) + " ms (record " +
               std::to_string(first.record + 1) + "): " + std::to_string(first.sounding) +
               " notes\n";
  }
  AudioRenderer renderer(analysis, rate);
  try {
    writeSound(file.fd(), fittingFormat(asked, renderer.totalFrames()), renderer);
  } catch (const SoundError& e) {
    throw Failure{"cannot write " + file.path() + ": " + e.message, kFileStatus};
  }
}

// The bar lines of a MIDI file over the song's length; none, with a word
// why, when the file's ticks are driver units rather than beats.
std::vector<BarLine> barLinesFor(const std::string& path, const Analysis& analysis,
                                 cli::Output& err) {
  const std::string bytes = cli::readFile(path);
  BarLines bars;
  try {
    bars =
        readBarLines(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                     unitSeconds(analysis.length));
  } catch (const MidiError& e) {
    throw Failure{path + ": " + e.what(), kFileStatus};
  }
  if (bars.driverTicks) {
    err << "sngdump: " + path +
               " is timed in driver units, not beats: no bar lines in the picture "
               "(--bars ORIG.MID takes them from the file it was made from)\n";
  }
  return bars.lines;
}

}  // namespace

int runSngdump(std::span<const std::string> args, cli::Output& out, cli::Output& err) {
  return cli::runTool("sngdump", out, err, [&] {
    Options options;
    CLI::App app(kDescription, "sngdump");
    cli::setUpApp(app, NOTEPACK_VERSION, kExitStatus);
    bindOptions(app, options);
    if (!cli::parseCommandLine(app, args, out)) return 0;

    // Every output is opened before anything is written, so that one that
    // is refused or cannot be made stops the run with nothing written.
    std::vector<std::string> inputs{options.song};
    if (options.midi) inputs.push_back(*options.midi);
    if (options.bars) inputs.push_back(*options.bars);
    std::optional<cli::AtomicFile> svg;
    if (options.svg) {
      cli::refuseInputAsOutput(*options.svg, inputs);
      cli::refuseOtherKind(*options.svg, "<svg", "an SVG picture");
      svg.emplace(*options.svg, inputs);
    }
    std::optional<cli::AtomicFile> wav;
    std::optional<SoundFormat> wavFormat;
    if (options.wav) {
      wavFormat = formatForName(*options.wav);
      if (!wavFormat) {
        throw Failure{"--wav: cannot tell the sound format from the name " + *options.wav +
                          "; use " + std::string(knownSoundExtensions()),
                      cli::kUsageStatus};
      }
      cli::refuseInputAsOutput(*options.wav, inputs);
      cli::refuseOtherKind(*options.wav, fileMarker(*wavFormat), kindName(*wavFormat));
      wav.emplace(*options.wav, inputs);
    }
    const std::string text = cli::readFile(options.song);
    Song song;
    std::vector<Record> records;
    try {
      song = readSong(text);
      records = decodeRecords(song);
    } catch (const SongError& e) {
      throw Failure{options.song + ":" + std::to_string(e.at.line) + ":" +
                        std::to_string(e.at.column) + ": " + e.message,
                    kFileStatus};
    }
    const Analysis analysis = analyse(records);
    out << "song file: " + options.song + "\n";
    out << "converted from: " + song.inputName + "\n";
    out << "label: " + song.label + "\n\n";
    reportRecords(records, out);
    reportSummary(records, analysis, out);
    if (options.midi) reportTiming(*options.midi, records, out);
    if (svg) {
      RollSettings settings;
      settings.rowSeconds = options.rowSeconds;
      if (options.bars || options.midi) {
        settings.bars = barLinesFor(options.bars ? *options.bars : *options.midi, analysis, err);
      }
      const RollLayout layout =
          layoutRoll(analysis, options.song + " (" + song.label + ")", settings);
      svg->write(pianoRollSvg(layout, analysis));
      // A report that could not be shown fails the run before the picture
      // replaces anything.
      out.flush();
      svg->commit();
    }
    if (wav) {
      writeWav(*wav, *wavFormat, analysis, options.rate, err);
      out.flush();
      wav->commit();
    }
    return 0;
  });
}

}  // namespace notepack::sngdump
