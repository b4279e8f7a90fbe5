#include "sngdump.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audio_render.hpp"
#include "bar_lines.hpp"
#include "byte_input.hpp"
#include "cli_options.hpp"
#include "delay.hpp"
#include "diagnostic.hpp"
#include "json_report.hpp"
#include "midi_timing.hpp"
#include "number_list.hpp"
#include "output.hpp"
#include "output_set.hpp"
#include "piano_roll.hpp"
#include "piano_roll_layout.hpp"
#include "removed_notes.hpp"
#include "roll_survey.hpp"
#include "sngdump_options.hpp"
#include "song_reader.hpp"
#include "song_records.hpp"
#include "song_replay.hpp"
#include "sound_driver.hpp"
#include "text_report.hpp"
#include "timing_compare.hpp"
#include "tool_cli.hpp"
#include "unit_text.hpp"
#include "wav_output.hpp"

namespace notepack::sngdump {
namespace {

using cli::Failure;
using cli::kFileStatus;

// The timing against --midi is further off than the tolerance, or does not
// match note for note.
constexpr int kTimingStatus = 3;

constexpr const char* kDescription =
    "Reads a song file written by notepack and reports what the sound driver\n"
    "will play: one line per note record, then a summary. A song named -\n"
    "is read from standard input. Asked for a picture (--svg) or a sound (--wav),\n"
    "it writes that and names it on standard error, and prints the listing only\n"
    "when --list, --summary or --json asks for it.\n"
    "\n"
    "Times are counted from the start of the song, in driver units of 3 ms and\n"
    "in milliseconds. Notes are MIDI note numbers, named with middle C (60) as C4.\n"
    "\n"
    "The sound of --wav previews the driver's notes and timing, not its instruments:\n"
    "each note at its equal-tempered pitch, a pulse wave of its own width for each\n"
    "channel, a triangle below C3, noise bursts for the drums (channel 9, or\n"
    "those of --drum-channels).";

constexpr const char* kExitStatus =
    "Exit status: 0 done (and, with --midi, the timing within the tolerance),\n"
    "1 bad usage, 2 a file that cannot be read or written, or that is not a\n"
    "song file (or MIDI file) as expected, or a sound longer than --max-minutes\n"
    "or larger than the room left for it, 3 with --midi: a note further off\n"
    "than the tolerance, or a record or note event without its match.";

// The song and the report on standard output. Each option is bound only
// where `chosen` asks for it (see cli::OptionChoice).
void bindReportOptions(CLI::App& app, Options& options, cli::OptionChoice& chosen) {
  app.add_option("SONG.SNG", options.song, "the song file to read (- for standard input)")
      ->required();
  if (chosen("--list")) {
    app.add_flag("--list", options.list, "print the listing also with --svg or --wav");
  }
  if (chosen("--summary")) {
    app.add_flag("--summary", options.summaryOnly, "print the summary only, no line per record");
  }
  if (chosen("--json")) {
    app.add_flag("--json", options.json, "print the records and the summary as one JSON\ndocument");
  }
}

// The picture, the timing check and the sound; returns --svg.
CLI::Option* bindOutputOptions(CLI::App& app, Options& options, cli::OptionChoice& chosen) {
  CLI::Option* svg = nullptr;
  if (chosen("--svg")) {
    svg = app.add_option("--svg", options.svg, "draw the song as a piano roll into OUT.svg")
              ->type_name("OUT.svg");
  }
  CLI::Option* midi = nullptr;
  if (chosen("--midi")) {
    midi = app.add_option("--midi", options.midi,
                          "compare the song's timing with the MIDI file (of any\n"
                          "format) that it was converted from; exit 3 when off")
               ->type_name("SOURCE.MID");
  }
  if (chosen("--tolerance")) {
    chosen.needs(
        app.add_option("--tolerance", options.toleranceMs,
                       "with --midi: the largest difference that\npasses, in ms")
            ->type_name("MS")
            ->transform(cli::decimalNumber(0, std::numeric_limits<double>::infinity(), "ms")),
        midi);
  }
  CLI::Option* wav = nullptr;
  if (chosen("--wav")) {
    wav = app.add_option("--wav", options.wav,
                         "render the song as sound into OUT.wav; the name's\n"
                         "end picks the format: .wav, .flac or .ogg")
              ->type_name("OUT.wav");
  }
  if (chosen("--rate")) {
    chosen
        .needs(app.add_option("--rate", options.rate,
                              "samples per second of the sound of --wav,\n" +
                                  std::to_string(kMinSampleRate) + " to " +
                                  std::to_string(kMaxSampleRate))
                   ->type_name("HZ")
                   ->transform(cli::wholeNumber(kMinSampleRate, kMaxSampleRate, "Hz")),
               wav)
        ->capture_default_str();
  }
  if (chosen("--max-minutes")) {
    chosen
        .needs(app.add_option("--max-minutes", options.maxMinutes,
                              "with --wav: the longest song rendered; a longer one is\n"
                              "refused before any sound is written")
                   ->type_name("MIN")
                   ->transform(cli::wholeNumber(1, 100000, "minutes")),
               wav)
        ->capture_default_str();
  }
  return svg;
}

// What the picture shows besides the song's notes.
void bindPictureOptions(CLI::App& app, Options& options, CLI::Option* svg,
                        cli::OptionChoice& chosen) {
  if (chosen("--bars")) {
    chosen.needs(app.add_option("--bars", options.bars,
                                "draw the bar lines and numbers of this MIDI file in the\n"
                                "picture and name its instruments in the legend (by default\n"
                                "those of the --midi file; give the original here when that\n"
                                "one is retimed)")
                     ->type_name("ORIG.MID"),
                 svg);
  }
  if (chosen("--drum-channels")) {
    app.add_option("--drum-channels", options.drumChannels,
                   "the channels that hold drums: their notes are named by\n"
                   "their General MIDI drum sound, and drawn in a lane of\n"
                   "their own under the keys")
        ->type_name("LIST")
        ->default_str("9");
  }
  if (chosen("--removed")) {
    chosen.needs(app.add_option("--removed", options.removed,
                                "draw what midiprep --fit took away (the file of its\n"
                                "--removed) as outlines behind the notes it kept")
                     ->type_name("CUT.MID"),
                 svg);
  }
  if (chosen("--row-seconds")) {
    chosen.needs(app.add_option("--row-seconds", options.rowSeconds,
                                "seconds of the song per row of the picture: a longer\n"
                                "song is drawn in rows, one under the other")
                     ->type_name("S")
                     // Rows shorter than a second would make a picture of
                     // thousands of rows, and longer than an hour a row of
                     // nothing to see.
                     ->transform(cli::decimalNumber(1, 3600, "seconds")),
                 svg);
  }
}

// The command line bound to `options`, an option a line, in the order that
// --help lists them.
void bindOptions(CLI::App& app, Options& options, cli::OptionChoice& chosen) {
  bindReportOptions(app, options, chosen);
  bindPictureOptions(app, options, bindOutputOptions(app, options, chosen), chosen);
}

// The channels of --drum-channels as a bit each; a bad list is bad usage.
std::uint16_t drumChannelsOf(const Options& options) {
  if (!options.drumChannels) return kDefaultDrumChannels;
  std::uint16_t channels = 0;
  try {
    for (unsigned c : cli::parseNumberList(*options.drumChannels, 0, 15)) {
      channels = static_cast<std::uint16_t>(channels | 1u << c);
    }
  } catch (const cli::NumberListError& e) {
    throw Failure{"--drum-channels '" + *options.drumChannels + "': " + e.what(),
                  cli::kUsageStatus};
  }
  return channels;
}

// The instruments that the original file plays on each channel, as the
// legend names them; none for a channel that it does not use, and none at
// all from a file without program changes, such as one that midiprep wrote.
std::array<std::string, 16> instrumentsOf(const BarLines& original, std::uint16_t drumChannels) {
  std::array<std::string, 16> names;
  if (std::all_of(original.programs.begin(), original.programs.end(),
                  [](const std::vector<unsigned>& programs) { return programs.empty(); })) {
    return names;
  }
  for (unsigned channel = 0; channel < 16; ++channel) {
    if ((original.channelsUsed >> channel & 1u) == 0) continue;
    names[channel] =
        shortInstrumentText(original.programs[channel], isDrumChannel(drumChannels, channel));
  }
  return names;
}

// What a fit took away, from the MIDI file that midiprep --removed wrote.
std::vector<Note> removedNotesFrom(const std::string& path) {
  InStream in;
  cli::openInput(in, path);
  try {
    return readRemovedNotes(in);
  } catch (const MidiError& e) {
    throw Failure{path + ": " + e.what(), kFileStatus};
  }
}

// A song error as the tool reports it: NAME:LINE:COLUMN: message.
Failure songFailure(const std::string& name, const SongError& e) {
  if (e.whole) return Failure{name + " " + e.message, kFileStatus};
  return Failure{
      name + ":" + std::to_string(e.at.line) + ":" + std::to_string(e.at.column) + ": " + e.message,
      kFileStatus};
}

// MIDI files are read as streams, so that one that is not MIDI is refused
// at once, whatever its size.
TimingSource readTiming(const std::string& path) {
  InStream in;
  cli::openInput(in, path);
  try {
    return readTimingSource(in, [&](InStream& again) { cli::openInput(again, path); });
  } catch (const MidiError& e) {
    throw Failure{path + ": " + e.what(), kFileStatus};
  }
}

// Refuses, before any sound is written, a song that has passed the longest
// that --wav renders at `record`: read from a file or a pipe, the song
// stops there, so that an endless input costs neither memory nor time.
void refuseLongSound(const Options& options, const Record& record, std::size_t index) {
  constexpr std::int64_t kUnitsPerMinute = 60'000'000 / kUnitMicroseconds;
  if (record.time <= std::int64_t{options.maxMinutes} * kUnitsPerMinute) return;
  throw Failure{"--wav: the song lasts more than " + std::to_string(options.maxMinutes) +
                    " minutes (record " + std::to_string(index + 1) + " is at " +
                    clockTime(record.time) + "); no sound written: --max-minutes raises the limit",
                kFileStatus};
}

// Refuses a sound file whose size is known before it is written (WAV) when
// the file system where it goes has not that much room left.
void refuseWithoutRoom(cli::AtomicFile& file, SoundFormat format, std::int64_t frames) {
  const std::optional<std::uint64_t> size = soundFileBytes(format, frames);
  if (!size || !file.replaces()) return;
  const std::optional<std::uint64_t> room = freeBytes(file.fd());
  if (!room || *room >= *size) return;
  throw Failure{"cannot write " + file.path() + ": the sound takes " + byteCount(*size) +
                    " and its file system has " + byteCount(*room) + " free; nothing written",
                kFileStatus};
}

// The sound of `analysis` into `file`, in the format that its name asks for,
// the drum channels as noise; returns the frames written.
std::int64_t writeWav(cli::AtomicFile& file, const SoundWriter& writer, SoundFormat asked,
                      const Analysis& analysis, unsigned rate, std::uint16_t drumChannels,
                      const cli::Diagnostics& diagnostics) {
  if (!analysis.crowds.empty()) {
    const Crowd& first = analysis.crowds.front();
    // Built whole rather than through format(): the path may be of any length.
    diagnostics.say(
        "warning: " + file.path() + " has more than " + std::to_string(kPolyphonyLimit) +
        " notes sounding at once, which the driver cannot play; first at " +
        std::to_string(wholeMilliseconds(first.time)) + " ms (record " +
        std::to_string(first.record + 1) + "): " + std::to_string(first.sounding) + " notes");
  }
  AudioRenderer renderer(analysis, rate, drumChannels);
  const std::int64_t frames = renderer.totalFrames();
  const SoundFormat format = fittingFormat(asked, frames);
  refuseWithoutRoom(file, format, frames);
  try {
    writer.write(file.fd(), format, renderer);
  } catch (const SoundError& e) {
    throw Failure{"cannot write " + file.path() + ": " + e.message, kFileStatus};
  }
  return frames;
}

// What a written sound file holds: "a WAV file of 3.012 s at 44100 Hz".
std::string soundText(SoundFormat format, std::int64_t frames, unsigned rate) {
  return std::string(kindName(format)) + " of " + secondsText(static_cast<double>(frames) / rate) +
         " at " + std::to_string(rate) + " Hz";
}

// The picture's title: the song's file name without its folders, and its
// label.
std::string rollTitle(const std::string& song, const std::string& label) {
  const std::string name =
      song == "-" ? "standard input" : std::filesystem::path(song).filename().string();
  return name + " (" + label + ")";
}

// The report goes to standard output unless the run was asked only for a
// picture or a sound.
bool reportShown(const Options& options) {
  return options.list || options.summaryOnly || options.json || !(options.svg || options.wav);
}

// The bar lines of a MIDI file over the song's length, and its instruments;
// no bar lines, with a word why, when the file's ticks are driver units
// rather than beats.
BarLines barLinesFor(const std::string& path, const cli::Diagnostics& diagnostics) {
  InStream in;
  cli::openInput(in, path);
  BarLines bars;
  try {
    bars = readBarLines(in, [&](InStream& again) { cli::openInput(again, path); });
  } catch (const MidiError& e) {
    throw Failure{path + ": " + e.what(), kFileStatus};
  }
  if (bars.driverTicks) {
    diagnostics.say(path +
                    " is timed in driver units, not beats: no bar lines in the picture "
                    "(--bars ORIG.MID takes them from the file it was made from)");
  }
  return bars;
}

// The picture's settings from the command line and the files it names: the
// bars and instruments of the original, what a fit took away.
RollSettings pictureSettings(const Options& options, std::uint16_t drumChannels,
                             const cli::Diagnostics& diagnostics) {
  RollSettings settings;
  settings.rowSeconds = options.rowSeconds;
  settings.drumChannels = drumChannels;
  if (options.bars || options.midi) {
    const BarLines original =
        barLinesFor(options.bars ? *options.bars : *options.midi, diagnostics);
    settings.bars = original.lines;
    settings.instruments = instrumentsOf(original, drumChannels);
  }
  if (options.removed) settings.removed = removedNotesFrom(*options.removed);
  return settings;
}

// The report that the options ask for on standard output.
std::unique_ptr<SongReport> reportFor(const Options& options, std::uint16_t drumChannels,
                                      cli::Output& out) {
  if (!reportShown(options)) return std::make_unique<SilentReport>();
  if (options.json) return std::make_unique<JsonReport>(out, !options.summaryOnly, drumChannels);
  return std::make_unique<TextReport>(out, !options.summaryOnly, drumChannels);
}

// The command line into `options`; false when it asked only for the help or
// the version, which are then shown.
bool parseOptions(std::span<const std::string> args, Options& options, cli::Output& out) {
  return cli::parseChosenOptions(args, out, [&](cli::OptionChoice& chosen) {
    auto app = std::make_unique<CLI::App>(kDescription, std::string(kToolName));
    cli::setUpApp(*app, chosen, NOTEPACK_VERSION, kExitStatus);
    options = Options{};
    bindOptions(*app, options, chosen);
    return app;
  });
}

// The sound format that the name of --wav asks for; an unknown one is bad
// usage.
std::optional<SoundFormat> wavFormatOf(const Options& options) {
  if (!options.wav) return std::nullopt;
  const std::optional<SoundFormat> format = formatForName(*options.wav);
  if (!format) {
    throw Failure{"--wav: cannot tell the sound format from the name " + *options.wav + "; use " +
                      std::string(knownSoundExtensions()),
                  cli::kUsageStatus};
  }
  return format;
}

// The audio module, for a run that writes a sound; loaded before any output
// is opened, so that a tool installed without it stops with nothing written.
std::unique_ptr<const SoundWriter> soundWriterFor(const std::optional<SoundFormat>& wavFormat) {
  if (!wavFormat) return nullptr;
  try {
    return std::make_unique<const SoundWriter>(soundModulePath());
  } catch (const SoundError& e) {
    throw Failure{"cannot write audio: " + e.message, kFileStatus};
  }
}

// Every file that the run reads, which no output may be.
std::vector<std::string> inputsOf(const Options& options) {
  std::vector<std::string> inputs{options.song};
  for (const std::optional<std::string>* input : {&options.midi, &options.bars, &options.removed}) {
    if (*input) inputs.push_back(**input);
  }
  return inputs;
}

// The picture and the sound, opened before anything is read, so that one
// that is refused or cannot be made stops the run with nothing written;
// none replaces an old file before all are complete.
struct Outputs {
  explicit Outputs(const Options& options)
      : wavFormat(wavFormatOf(options)),
        sound(soundWriterFor(wavFormat)),
        inputs(inputsOf(options)),
        planned(plan(options, wavFormat)),
        set(inputs, planned) {}

  std::optional<SoundFormat> wavFormat;
  std::unique_ptr<const SoundWriter> sound;  // with --wav
  // What the set was made from, kept as long as the set.
  std::vector<std::string> inputs;
  std::vector<cli::PlannedOutput> planned;
  cli::OutputSet set;
  cli::AtomicFile* const svg = set[0];
  cli::AtomicFile* const wav = set[1];

 private:
  static std::vector<cli::PlannedOutput> plan(const Options& options,
                                              const std::optional<SoundFormat>& wavFormat) {
    return {{"--svg", options.svg.value_or(""),
             [](const std::string& path) { cli::refuseOtherKind(path, "<svg", "an SVG picture"); }},
            {"--wav", options.wav.value_or(""), [wavFormat](const std::string& path) {
               cli::refuseOtherKind(path, fileMarker(*wavFormat), kindName(*wavFormat));
             }}};
  }
};

// What the run reads before the song: the picture's files first, so that one
// that is not MIDI stops the run before any of the report, then the source
// read through, so that a fault anywhere in it stops the run as early; its
// timeline is walked beside the song's records as they are read.
struct Inputs {
  RollSettings settings;
  std::optional<TimingSource> timing;  // walked beside the song, as its records come
};

Inputs readInputs(const Options& options, std::uint16_t drumChannels, const Outputs& outputs,
                  const cli::Diagnostics& diagnostics) {
  Inputs inputs;
  if (outputs.svg) inputs.settings = pictureSettings(options, drumChannels, diagnostics);
  if (options.midi) inputs.timing = readTiming(*options.midi);
  return inputs;
}

// What the song gave: its label, its analysis and, with --midi, how its
// timing compares; for a picture, its survey and the way to play its
// records again.
struct SongRead {
  std::string label;
  Analysis analysis;
  std::optional<TimingComparison> comparison;
  std::optional<RollSurvey> survey;
  std::unique_ptr<SongReplay> replay;
};

// What a picture takes from the first read of the song: its survey, and
// either what tells the file read again from one changed in between, or,
// for a song from a pipe, its records held.
class PictureRead {
 public:
  PictureRead(const Options& options, const InStream& in) : surveyor_(notesAtMost(in.knownSize())) {
    // A regular file is read again; anything else can be read only once. A
    // file of one read block is held as its records too (a few kilobytes at
    // most), so that a small picture does not open and read its song anew
    // for each part it draws.
    if (options.song != "-" && in.fileId() && in.fileId()->regular &&
        in.knownSize() > InStream::kBlock) {
      stamp_ = fileStampOf(options.song);
      if (stamp_ && !(stamp_->id == *in.fileId())) stamp_.reset();
    }
  }
  void add(const Record& record) {
    surveyor_.add(record);
    if (stamp_) {
      digest_.add(record);
    } else {
      held_->add(record);
    }
  }
  void finish(const std::string& path, SongRead& song) {
    song.survey = surveyor_.finish();
    if (stamp_) {
      song.replay = std::make_unique<FileReplay>(path, *stamp_, digest_);
    } else {
      song.replay = std::move(held_);
    }
  }

 private:
  // A note-on takes at least three bytes of data, each written in four
  // characters: room reserved for that many notes is never outgrown, and
  // costs nothing until it is used. Past 16 million notes the room grows as
  // it is needed, so that a huge file that is no song (a sparse terabyte) is
  // refused for what it is, not for the room it would ask for.
  static std::size_t notesAtMost(std::uint64_t fileSize) {
    constexpr std::uint64_t kReservedAtMost = std::uint64_t{1} << 24;
    return static_cast<std::size_t>(std::min(fileSize / 12, kReservedAtMost));
  }

  RollSurveyor surveyor_;
  std::optional<FileStamp> stamp_;
  RecordDigest digest_;
  std::unique_ptr<HeldRecords> held_ = std::make_unique<HeldRecords>();
};

// Every record of the song to `take` in order, with whether it is the rest
// to the end; each first to `check`, which may stop the read.
template <typename Check, typename Take>
void forEachRecord(SongReader& reader, const Analyser& analyser, Check check, Take take) {
  // A note-off that ends no note waits for the next record: as the last
  // record it is the rest to the end that midiprep writes, no fault.
  std::optional<std::pair<std::size_t, Record>> waiting;
  Record record;
  for (std::size_t index = 0; reader.next(record); ++index) {
    check(record, index);
    if (waiting) take(waiting->first, waiting->second, false);
    waiting.reset();
    if (!record.isNoteOn() && !analyser.ends(record)) {
      waiting.emplace(index, record);
    } else {
      take(index, record, false);
    }
  }
  if (waiting) take(waiting->first, waiting->second, true);
}

// The timing compared, refused when no record matched: then the file is not
// the song's source at all.
TimingComparison comparedTiming(TimingMatcher& matcher, const Options& options,
                                const Analysis& analysis) {
  TimingComparison comparison = matcher.finish();
  if (comparison.compared == 0 && analysis.records > 0) {
    throw Failure{*options.midi +
                      ": no record of the song matches a note event of this file: not the "
                      "file it was converted from",
                  kFileStatus};
  }
  return comparison;
}

// Reads the song a record at a time into the report, the analysis and the
// timing match; the song is never held as text.
SongRead reportSong(const Options& options, std::uint16_t drumChannels, const Inputs& inputs,
                    const Outputs& outputs, cli::Output& out) {
  InStream in;
  if (options.song == "-") {
    cli::openStandardInput(in);
  } else {
    cli::openInput(in, options.song);
  }
  const std::unique_ptr<SongReport> report = reportFor(options, drumChannels, out);
  // Sound needs every note; a listing needs none of them, and a picture only
  // what its survey gathers.
  Analyser analyser(outputs.wav != nullptr);
  std::optional<PictureRead> picture;
  if (outputs.svg) picture.emplace(options, in);
  std::optional<TimingMatcher> matcher;
  if (inputs.timing) matcher.emplace(inputs.timing->notes());
  SongReader reader(in);
  report->begin(options.song, reader.header());
  forEachRecord(
      reader, analyser,
      [&](const Record& record, std::size_t index) {
        if (outputs.wav) refuseLongSound(options, record, index);
      },
      [&](std::size_t index, const Record& record, bool restToEnd) {
        report->record(index, record, restToEnd);
        analyser.add(record, restToEnd);
        if (matcher) matcher->add(record, index, restToEnd);
        if (picture) picture->add(record);
      });
  SongRead song{reader.header().label, analyser.finish(), std::nullopt, std::nullopt, nullptr};
  if (picture) picture->finish(options.song, song);
  report->summary(song.analysis);
  if (matcher) {
    song.comparison = comparedTiming(*matcher, options, song.analysis);
    report->timing(*options.midi, *song.comparison, options.toleranceMs);
  }
  report->end();
  return song;
}

// A fault in the song names it as NAME:LINE:COLUMN.
SongRead readSong(const Options& options, std::uint16_t drumChannels, const Inputs& inputs,
                  const Outputs& outputs, cli::Output& out) {
  try {
    return reportSong(options, drumChannels, inputs, outputs, out);
  } catch (const SongError& e) {
    throw songFailure(options.song == "-" ? "standard input" : options.song, e);
  } catch (const MidiError& e) {
    // The second read of --midi's file, beside the song, found it changed.
    throw Failure{*options.midi + ": " + e.what(), kFileStatus};
  }
}

// What the outputs hold, for the lines that name them.
struct Written {
  std::size_t rows = 0;     // of the picture
  std::int64_t frames = 0;  // of the sound
};

// The picture and the sound written, then committed together.
Written writeOutputs(const Options& options, std::uint16_t drumChannels, const SongRead& song,
                     const Inputs& inputs, Outputs& outputs, const cli::Diagnostics& diagnostics) {
  Written written;
  if (cli::AtomicFile* const svg = outputs.svg) {
    const RollLayout layout =
        layoutRoll(*song.survey, rollTitle(options.song, song.label), inputs.settings);
    try {
      writePianoRoll(layout, *song.survey, *song.replay,
                     [&](std::string_view text) { svg->write(text); });
    } catch (const SongChanged&) {
      throw Failure{options.song + ": " + kFileChanged, kFileStatus};
    }
    written.rows = layout.rows.size();
  }
  if (outputs.wav) {
    written.frames = writeWav(*outputs.wav, *outputs.sound, *outputs.wavFormat, song.analysis,
                              options.rate, drumChannels, diagnostics);
  }
  outputs.set.commit();
  return written;
}

// Each file named once all of them are in place.
void tellWritten(const Options& options, const SongRead& song, const Outputs& outputs,
                 const Written& written, const cli::Diagnostics& diagnostics) {
  if (outputs.svg) {
    diagnostics.say("wrote " + *options.svg + ": a piano roll of " +
                    counted(song.survey->notes, "note", "notes") + " in " +
                    counted(written.rows, "row", "rows"));
  }
  if (outputs.wav) {
    diagnostics.say("wrote " + *options.wav + ": " +
                    soundText(*outputs.wavFormat, written.frames, options.rate));
  }
}

// The run's status by the timing verdict, which is told on standard error
// when it fails, and also when it passes where no report shows it.
int timingStatus(const Options& options, const SongRead& song,
                 const cli::Diagnostics& diagnostics) {
  if (!song.comparison) return 0;
  const TimingComparison& comparison = *song.comparison;
  const bool within = comparison.within(options.toleranceMs);
  if (within && reportShown(options)) return 0;
  diagnostics.say(options.song + ": " +
                  timingVerdict(*options.midi, comparison, options.toleranceMs));
  if (const std::string hint = timingHint(*options.midi, comparison); !hint.empty()) {
    diagnostics.say(hint);
  }
  return within ? 0 : kTimingStatus;
}

}  // namespace

int runSngdump(std::span<const std::string> args, cli::Output& out, cli::Output& err) {
  return cli::runTool(kToolName, out, err, [&] {
    Options options;
    if (!parseOptions(args, options, out)) return 0;
    const std::uint16_t drumChannels = drumChannelsOf(options);
    const cli::Diagnostics diagnostics(kToolName, err);
    Outputs outputs(options);
    const Inputs inputs = readInputs(options, drumChannels, outputs, diagnostics);
    const SongRead song = readSong(options, drumChannels, inputs, outputs, out);
    // The whole report goes out before any picture or sound is written: a
    // report that could not be shown fails the run before an output
    // replaces anything, and an output on standard output (--svg
    // /dev/stdout) follows the report instead of cutting into it.
    out.flush();
    const Written written = writeOutputs(options, drumChannels, song, inputs, outputs, diagnostics);
    tellWritten(options, song, outputs, written, diagnostics);
    return timingStatus(options, song, diagnostics);
  });
}

}  // namespace notepack::sngdump
