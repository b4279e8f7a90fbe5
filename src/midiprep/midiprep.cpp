#include "midiprep.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "byte_input.hpp"
#include "cli_options.hpp"
#include "diagnostic.hpp"
#include "fit_report.hpp"
#include "fit_stage.hpp"
#include "info_report.hpp"
#include "midiprep_options.hpp"
#include "number_list.hpp"
#include "output_set.hpp"
#include "own_files.hpp"
#include "prepare.hpp"
#include "prepare_report.hpp"
#include "select.hpp"
#include "smf_parser.hpp"
#include "sound_driver.hpp"
#include "tool_cli.hpp"

namespace notepack::midiprep {
namespace {

using cli::Failure;
using cli::kFileStatus;

constexpr const char* kDescription =
    "Turns a Standard MIDI File of format 0, 1 or 2 into a format 0 file that\n"
    "notepack converts right: the tracks merged into one, notes as complete\n"
    "note-on and note-off events (a note-on of velocity 0 becomes a note-off),\n"
    "the track name, tempo, time signature and SMPTE offset kept, every other\n"
    "event dropped with its time kept.\n"
    "\n"
    "By default every event is timed exactly, to the nearest 3 ms unit of the\n"
    "sound driver, in a file of division 1 and one tempo of 3000 us a quarter\n"
    "note, so that the song never drifts.\n"
    "\n"
    "The converter writes nothing for the end of track, so a rest after the\n"
    "last note is kept by one event added at the end: a note-off of a key that\n"
    "is not sounding, which holds the rest and sounds nothing. --end chooses\n"
    "where the song ends.\n"
    "\n"
    "--info describes IN.MID instead and writes nothing: its tracks, its\n"
    "channels with their instruments, ranges and peaks of notes at once, its\n"
    "tempo and metre, and the song's peak with and without each channel.\n"
    "\n"
    "The track and channel lists choose what to keep before anything else\n"
    "(--info and --fit too); tempos, time signatures and the other events the\n"
    "whole song depends on stay, whatever track holds them. A LIST is numbers\n"
    "and ranges, such as 0-3,9; tracks count from 1 as --info lists them.";

constexpr const char* kFooter =
    "FITTING: --fit counts notes as notepack does. A song that already fits is\n"
    "written unchanged. Otherwise notes of one key that start in one 3 ms unit\n"
    "on several channels sound once; notes starting in one unit are decided\n"
    "together; the highest and the lowest note sounding keep sounding for as\n"
    "long as they stay so, if that is at least --min-note. When a voice is\n"
    "needed, a channel of lower --priority gives way first, drums and pitched\n"
    "notes alike; within the lowest rank a doubling (a note whose key sounds\n"
    "on another channel from at most 30 ms before) goes first, then the note\n"
    "whose loss is least: the sound it loses (after 300 ms from its onset at\n"
    "half weight), plus 100 ms for a pitched note dropped whole. On equal loss\n"
    "an inner note of a chord, then the higher channel, then the lower note\n"
    "gives way. No note is cut shorter than --min-note: it is kept whole or\n"
    "dropped. A unison sounds on the channel of the highest --priority, then\n"
    "of the longest note, then the lower channel. --give-way time chooses the\n"
    "first rule instead: drums first, then lower priority, then the least time\n"
    "left. Nothing is moved or lengthened, and nothing is added but the\n"
    "closing note-off of --end. The report on the error\n"
    "stream gives the figures: sounding time beside the most that the voices\n"
    "could keep, drum hits and onsets heard, chords that lost their top note,\n"
    "notes cut below 30 ms.\n"
    "\n"
    "Exit status: 0 done, 1 bad usage, 2 a file that cannot be read or written,\n"
    "is not a valid MIDI file, or cannot become a song (a gap too long for a\n"
    "song file, or more than 7 notes at once).";

// The files, and the song's timing and end; returns OUT.MID's option. Each
// option is bound only where `chosen` asks for it (see cli::OptionChoice).
CLI::Option* bindSongOptions(CLI::App& app, Options& options, cli::OptionChoice& chosen) {
  app.add_option("IN.MID", options.in, "the MIDI file to read")->required();
  CLI::Option* output = app.add_option("OUT.MID", options.out, "the format 0 file to write");
  CLI::Option* retime = nullptr;
  if (chosen("--retime")) {
    retime = app.add_flag("--retime", options.prepare.retime,
                          "time every event exactly, in 3 ms driver units\n(the default)");
  }
  if (chosen("--keep-time")) {
    chosen.excludes(app.add_flag("--keep-time", options.keepTime,
                                 "keep the ticks, the division and the tempo events\n"
                                 "(not with --retime)"),
                    retime);
  }
  if (chosen("--end")) {
    app.add_option("--end", options.end,
                   "where the song ends: track (the file's end of track),\n"
                   "bar (the first bar line after the last note, or the end\n"
                   "of track if sooner) or note (the last note: no rest kept)")
        ->check(CLI::IsMember({"track", "bar", "note"}))
        ->capture_default_str();
  }
  return output;
}

// The limit of notes at once, and the fit that keeps to it; returns --fit.
CLI::Option* bindFitOptions(CLI::App& app, Options& options, cli::OptionChoice& chosen) {
  CLI::Option* overflow = nullptr;
  if (chosen("--allow-overflow")) {
    overflow = app.add_flag("--allow-overflow", options.allowOverflow,
                            "write the file even where more than 7 notes sound");
  }
  if (chosen("--verbose")) {
    app.add_flag("--verbose", options.verbose,
                 "list every warning and every place where more than 7 notes\n"
                 "sound, not only the first and the worst");
  }
  if (!chosen("--fit")) return nullptr;
  return chosen.excludes(app.add_flag("--fit", options.fit,
                                      "make at most --voices notes sound at once, with the least\n"
                                      "damage: see FITTING below (not with --allow-overflow)"),
                         overflow);
}

// How the fit chooses, and what it writes besides the song.
void bindFitSettings(CLI::App& app, Options& options, CLI::Option* fit, cli::OptionChoice& chosen) {
  if (chosen("--voices")) {
    chosen.needs(app.add_option("--voices", options.fitOptions.voices, "notes at once after --fit")
                     ->transform(cli::wholeNumber(1, 7))
                     ->capture_default_str(),
                 fit);
  }
  if (chosen("--priority")) {
    chosen.needs(app.add_option("--priority", options.priority,
                                "channels, most important first: the later give way first;\n"
                                "unlisted channels rank last (default: all equal)")
                     ->type_name("LIST"),
                 fit);
  }
  if (chosen("--give-way")) {
    chosen.needs(app.add_option("--give-way", options.giveWay,
                                "the rule that picks the note to give way: loss (the sound\n"
                                "a listener misses) or time (the least time left)")
                     ->check(CLI::IsMember({"loss", "time"}))
                     ->capture_default_str(),
                 fit);
  }
  if (chosen("--drum-channels")) {
    app.add_option("--drum-channels", options.drumChannels,
                   "the channels that hold drums: outside the lines, no onset\n"
                   "charge (with --give-way time they give way first); --info\n"
                   "names their notes by drum sound")
        ->type_name("LIST")
        ->default_str("9");
  }
  if (chosen("--min-note")) {
    chosen.needs(app.add_option("--min-note", options.minNoteMs,
                                "no note is cut shorter than this: it is dropped whole")
                     ->type_name("MS")
                     ->transform(cli::wholeNumber(0, 10000, "ms"))
                     ->default_str("30; 20 with --give-way time"),
                 fit);
  }
  if (chosen("--report")) {
    chosen.needs(
        app.add_option("--report", options.report, "write every change of --fit to this file")
            ->type_name("FILE.tsv"),
        fit);
  }
  if (chosen("--removed")) {
    chosen.needs(app.add_option("--removed", options.removed,
                                "write what --fit cut away to this MIDI file, to listen to")
                     ->type_name("FILE.MID"),
                 fit);
  }
}

// What may be replaced, --info, and the selection of tracks and channels.
void bindOtherOptions(CLI::App& app, Options& options, CLI::Option* output, CLI::Option* fit,
                      cli::OptionChoice& chosen) {
  if (chosen("--force")) {
    app.add_flag("--force", options.force,
                 "replace an existing output that midiprep did not write\n"
                 "(by default it is refused and kept)");
  }
  if (chosen("--info")) {
    chosen.excludes(app.add_flag("--info", options.info,
                                 "describe IN.MID and write nothing\n(no OUT.MID, not with --fit)")
                        ->excludes(output),
                    fit);
  }
  if (chosen("--tracks")) {
    app.add_option("--tracks", options.selection.tracks, "keep only these tracks")
        ->type_name("LIST");
  }
  if (chosen("--drop-tracks")) {
    app.add_option("--drop-tracks", options.selection.dropTracks, "leave out these tracks")
        ->type_name("LIST");
  }
  if (chosen("--channels")) {
    app.add_option("--channels", options.selection.channels, "keep only these channels (0 to 15)")
        ->type_name("LIST");
  }
  if (chosen("--drop-channels")) {
    app.add_option("--drop-channels", options.selection.dropChannels,
                   "leave out these channels (the drums are on 9)")
        ->type_name("LIST");
  }
}

// The command line bound to `options`, an option a line, in the order that
// --help lists them.
void bindOptions(CLI::App& app, Options& options, cli::OptionChoice& chosen) {
  CLI::Option* output = bindSongOptions(app, options, chosen);
  CLI::Option* fit = bindFitOptions(app, options, chosen);
  bindFitSettings(app, options, fit, chosen);
  bindOtherOptions(app, options, output, fit, chosen);
}

// Selection's mistakes are the user's: usage failures naming the list.
template <typename Step>
auto selectionAsUsage(Step step) {
  try {
    return step();
  } catch (const SelectionError& e) {
    throw Failure{e.what(), cli::kUsageStatus};
  }
}

// A channel list of the fit's options; a bad one is bad usage.
std::vector<unsigned> channelList(const char* option, const std::string& text) {
  try {
    return cli::parseNumberList(text, 0, 15);
  } catch (const cli::NumberListError& e) {
    throw Failure{std::string(option) + " '" + text + "': " + e.what(), cli::kUsageStatus};
  }
}

// The fit's options from their words and lists on the command line.
void readFitLists(Options& options) {
  FitOptions& fit = options.fitOptions;
  fit.rule = options.giveWay == "time" ? GiveWayRule::kTime : GiveWayRule::kLoss;
  // The rule by time keeps the minimum it was first measured with.
  fit.minNoteMs = options.minNoteMs.value_or(fit.rule == GiveWayRule::kTime ? 20 : 30);
  if (options.priority) {
    for (unsigned c : channelList("--priority", *options.priority))
      fit.priority.push_back(static_cast<int>(c));
  }
  if (options.drumChannels) {
    fit.drumChannels = 0;
    for (unsigned c : channelList("--drum-channels", *options.drumChannels))
      fit.drumChannels = static_cast<std::uint16_t>(fit.drumChannels | 1u << c);
  }
}

// The files of one run, in the order of OutputSet's plan.
enum OutputIndex : std::size_t { kOutMid, kReport, kRemoved };

// Each output replaces only a file that midiprep wrote, unless forced.
std::vector<cli::PlannedOutput> plannedOutputs(const Options& options) {
  const auto own = [&](OwnKind kind) -> cli::ReplaceCheck {
    if (options.force) return nullptr;
    return [kind](const std::string& path) { refuseForeign(path, kind); };
  };
  return {{"OUT.MID", options.info ? std::string() : options.out, own(OwnKind::kMidiFile)},
          {"--report", options.report, own(OwnKind::kChangesTable)},
          {"--removed", options.removed, own(OwnKind::kMidiFile)}};
}

std::string_view asText(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Warnings shown unless all are asked for; one more is shown rather than
// counted.
constexpr std::size_t kWarningsShown = 5;

// The reader's warnings, then those on the notes that the timeline left out.
void reportWarnings(const Options& options, std::vector<std::string> warnings,
                    const NotesLeftOut& leftOut, const cli::Diagnostics& diagnostics) {
  for (std::string& line : leftOutWarnings(leftOut)) warnings.push_back(std::move(line));
  const std::string about = options.in + ": ";
  for (std::size_t i = 0; i < warnings.size(); ++i) {
    if (!options.verbose && i == kWarningsShown && warnings.size() > kWarningsShown + 1) {
      diagnostics.say(about + std::to_string(warnings.size() - i) +
                      " more warnings (--verbose lists them)");
      return;
    }
    diagnostics.say(about + warnings[i]);
  }
}

// The input as read and selected, with what reading it tolerated. Every
// mode walks the events in order, so the file is held as its bytes and the
// selection is a filter on the walk; the fit keeps what it looks back over
// in notes of its own.
struct SelectedInput {
  MidiFile file;
  std::vector<std::string> warnings;
  SelectionCounts leftOut;
  EventFilter keep;  // of a held file, what the selection keeps
};

SelectedInput readInput(const Options& options, const Selection& selection) {
  InStream in;
  cli::openInput(in, options.in);
  SelectedInput input;
  try {
    input.file = holdMidiFile(in, input.warnings);
  } catch (const MidiError& e) {
    throw Failure{options.in + ": " + e.what(), kFileStatus};
  }
  in.close();
  HeldSelection held = selectionAsUsage([&] { return selectHeld(input.file, selection); });
  input.leftOut = std::move(held.counts);
  input.keep = std::move(held.keep);
  return input;
}

// --info: the file described on standard output, nothing written.
void describeInput(const Options& options, const SelectedInput& input, cli::Output& out,
                   const cli::Diagnostics& diagnostics) {
  const FileInfo info = gatherInfo(input.file, input.keep);
  reportWarnings(options, input.warnings, info.leftOut, diagnostics);
  out << infoText(info, options.in, input.leftOut, options.fitOptions.drumChannels);
}

// The fit of the notes into the voices, with the figures and places that its
// report names.
struct Fitting {
  FitStage stage;
  FitDigest losses;
  SongPlaces places;
};

// The fit takes the notes out of the file: from here on it is a parsed file
// of its other events alone, the selection made, and the notes are written
// back from the fit's own.
std::optional<Fitting> fitIfAsked(const Options& options, SelectedInput& input) {
  if (!options.fit) return std::nullopt;
  FitStage stage = fitSong(input.file, options.fitOptions, input.keep);
  input.keep = {};
  FitDigest losses = digest(stage.notes.notes, stage.result);
  // The places of every change for the table, else of the summary's few.
  std::vector<std::uint32_t> named;
  if (!options.report.empty()) {
    named = reportedInstants(stage.notes.notes, stage.result);
  } else {
    for (const Loss& loss : losses.worst) named.push_back(loss.instant);
  }
  SongPlaces places(input.file.division, std::move(named));
  return Fitting{std::move(stage), std::move(losses), std::move(places)};
}

// The timeline is walked an instant at a time, never held; the fit walks it
// twice, once to read the notes and once to write them, and the places its
// report names are found along the second walk.
Prepared prepareSong(const Options& options, const SelectedInput& input,
                     std::optional<Fitting>& fitting) {
  const MidiFile& file = input.file;
  PrepareOptions prepareOptions = options.prepare;
  prepareOptions.allPlaces = options.verbose;
  if (!fitting) return prepare(file, prepareOptions, input.keep);
  const auto fittedAndPlaced = [&](const std::function<bool(const InstantView&)>& visit) {
    const InstantSource fitted = fittedInstants(file, fitting->stage.notes, fitting->stage.result);
    const TimelineTotals totals = fitted([&](const InstantView& instant) {
      fitting->places.noteInstant(file, instant);
      return visit(instant);
    });
    fitting->places.noteEnd(totals);
    return totals;
  };
  return prepare(file, InstantSource(fittedAndPlaced), prepareOptions,
                 2 * fitting->stage.notes.notes.size());
}

// A delay that a song file cannot hold stops the work: nothing is written.
void refuseGaps(const Options& options, const Prepared& prepared) {
  if (prepared.gap) throw Failure{options.in + ": " + describeGap(*prepared.gap), kFileStatus};
  if (prepared.ending.restTooLong)
    throw Failure{options.in + ": " + describeLongRest(prepared.ending), kFileStatus};
}

// What the preparation did: the selection, the fit, the places over the
// limit, the events dropped and the peak.
void reportPreparation(const Options& options, const SelectedInput& input, const Prepared& prepared,
                       const std::optional<Fitting>& fitting, const cli::Diagnostics& diagnostics) {
  if (const std::string left = leftOutText(input.leftOut); !left.empty()) {
    diagnostics.say("left out: " + left);
  }
  if (fitting) {
    diagnostics.sayLines(fitSummary(fitting->stage.notes.notes, fitting->stage.result,
                                    options.fitOptions, fitting->places, fitting->losses));
  }
  for (const std::string& line : overflowLines(prepared, options.verbose))
    diagnostics.say(options.in + ": " + line);
  diagnostics.say("dropped: " + describeDropped(prepared.dropped));
  diagnostics.say("peak polyphony: " + std::to_string(prepared.peak));
}

// More notes at once than the driver plays are written only when allowed.
void refuseOverflow(const Options& options, const Prepared& prepared) {
  if (prepared.overflowCount == 0 || options.allowOverflow) return;
  throw Failure{"more than " + std::to_string(kPolyphonyLimit) +
                    " notes sound at once; nothing written: use --fit, or --info to choose "
                    "channels (--allow-overflow writes anyway" +
                    (options.verbose || prepared.overflowCount == 1
                         ? std::string(")")
                         : std::string(", --verbose lists every place)")),
                kFileStatus};
}

// The song, and with the fit its table of changes and what it cut away,
// committed together.
void writeOutputs(const Options& options, const Prepared& prepared,
                  const std::optional<Fitting>& fitting, cli::OutputSet& outputs) {
  outputs[kOutMid]->write(asText(prepared.file));
  if (cli::AtomicFile* report = outputs[kReport]) {
    report->write(fitChangesTable(fitting->stage.notes.notes, fitting->stage.result,
                                  fitting->places, options.fitOptions.drumChannels));
  }
  if (cli::AtomicFile* removed = outputs[kRemoved])
    removed->write(asText(removedSong(removedSound(fitting->stage.notes, fitting->stage.result))));
  outputs.commit();
}

// The pipeline: read, select, timeline (walked, or held for the fit), fit,
// timing, write; the report gathered on the way. --info walks the timeline
// after the selection and writes nothing.
int prepareFile(const Options& options, const Selection& selection, cli::OutputSet& outputs,
                cli::Output& out, const cli::Diagnostics& diagnostics) {
  SelectedInput input = readInput(options, selection);
  if (options.info) {
    describeInput(options, input, out, diagnostics);
    return 0;
  }
  std::optional<Fitting> fitting = fitIfAsked(options, input);
  const Prepared prepared = prepareSong(options, input, fitting);
  reportWarnings(options, input.warnings, prepared.leftOut, diagnostics);
  refuseGaps(options, prepared);
  reportPreparation(options, input, prepared, fitting, diagnostics);
  refuseOverflow(options, prepared);
  diagnostics.say("end: " + describeEnding(prepared.ending, options.prepare.end));
  writeOutputs(options, prepared, fitting, outputs);
  diagnostics.say("wrote " + options.out + ": " + std::to_string(prepared.notes) +
                  " note events, " +
                  (options.prepare.retime ? "retimed to 3 ms units" : "ticks kept"));
  return 0;
}

// The command line into `options`, checked; false when it asked only for
// the help or the version, which are then shown.
bool parseOptions(std::span<const std::string> args, Options& options, cli::Output& out) {
  const auto make = [&](cli::OptionChoice& chosen) {
    auto app = std::make_unique<CLI::App>(kDescription, std::string(kToolName));
    cli::setUpApp(*app, chosen, NOTEPACK_VERSION, kFooter);
    options = Options{};
    bindOptions(*app, options, chosen);
    cli::setUsage(*app,
                  "midiprep [OPTIONS] IN.MID OUT.MID\n   or: midiprep --info [OPTIONS] IN.MID");
    return app;
  };
  if (!cli::parseChosenOptions(args, out, make)) return false;
  if (options.keepTime) options.prepare.retime = false;
  options.prepare.end = options.end == "bar"    ? SongEnd::kBar
                        : options.end == "note" ? SongEnd::kNote
                                                : SongEnd::kTrack;
  // The drums give way first in a fit and are named by their sounds in
  // --info; a plain preparation has no use for them.
  if (options.drumChannels && !options.fit && !options.info) {
    throw Failure{"--drum-channels requires --fit or --info", cli::kUsageStatus};
  }
  readFitLists(options);
  return true;
}

}  // namespace

int runMidiprep(std::span<const std::string> args, cli::Output& out, cli::Output& err) {
  return cli::runTool(kToolName, out, err, [&] {
    Options options;
    if (!parseOptions(args, options, out)) return 0;
    const Selection selection = selectionAsUsage([&] { return parseSelection(options.selection); });
    if (!options.info && options.out.empty()) {
      throw Failure{"OUT.MID is required (only --info reads IN.MID alone)", cli::kUsageStatus};
    }
    // Every output is opened before the input is read: one that cannot be
    // made stops the run before any work, and none replaces an old file
    // before all are complete.
    const std::string inputs[] = {options.in};
    const std::vector<cli::PlannedOutput> planned = plannedOutputs(options);
    cli::OutputSet outputs(inputs, planned);
    try {
      return prepareFile(options, selection, outputs, out, cli::Diagnostics(kToolName, err));
    } catch (const std::bad_alloc&) {
      throw Failure{options.in + ": not enough memory to prepare it", kFileStatus};
    }
  });
}

}  // namespace notepack::midiprep
