#include "midiprep.hpp"

#include <string_view>
#include <vector>

#include "atomic_file.hpp"
#include "cli_options.hpp"
#include "midiprep_options.hpp"
#include "prepare.hpp"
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
    "note, so that the song never drifts.";

constexpr const char* kExitStatus =
    "Exit status: 0 done, 1 bad usage, 2 a file that cannot be read or written,\n"
    "is not a valid MIDI file, or cannot become a song (a gap too long for a\n"
    "song file, or more than 7 notes at once).";

// The command line bound to `options`: one line per option.
void bindOptions(CLI::App& app, Options& options) {
  app.add_option("IN.MID", options.in, "the MIDI file to read")->required();
  app.add_option("OUT.MID", options.out, "the format 0 file to write")->required();
  CLI::Option* retime =
      app.add_flag("--retime", options.prepare.retime,
                   "time every event exactly, in 3 ms driver units\n(the default)");
  app.add_flag("--keep-time", options.keepTime,
               "keep the ticks, the division and the tempo events\n(not with --retime)")
      ->excludes(retime);
  app.add_flag("--allow-overflow", options.allowOverflow,
               "write the file even where more than 7 notes sound");
}

}  // namespace

int runMidiprep(std::span<const std::string> args, cli::Output& out, cli::Output& err) {
  return cli::runTool("midiprep", out, err, [&] {
    Options options;
    CLI::App app(kDescription, "midiprep");
    cli::setUpApp(app, NOTEPACK_VERSION, kExitStatus);
    bindOptions(app, options);
    if (!cli::parseCommandLine(app, args, out)) return 0;
    if (options.keepTime) options.prepare.retime = false;

    const std::string inputs[] = {options.in};
    cli::refuseInputAsOutput(options.out, inputs);
    const std::string text = cli::readFile(options.in);
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                              text.size());
    std::vector<std::string> warnings;
    MidiFile file;
    try {
      file = parseMidiFile(bytes, warnings);
    } catch (const MidiError& e) {
      throw Failure{options.in + ": " + e.what(), kFileStatus};
    }
    const Prepared prepared = prepare(file, options.prepare);
    warnings.insert(warnings.end(), prepared.warnings.begin(), prepared.warnings.end());
    for (const std::string& warning : warnings)
      err << "midiprep: " + options.in + ": " + warning + "\n";

    if (!prepared.gap.empty()) throw Failure{options.in + ": " + prepared.gap, kFileStatus};
    for (const Overflow& o : prepared.overflows) {
      err << "midiprep: " + options.in + ": " + std::to_string(o.sounding) + " notes sounding at " +
                 o.place + ":";
      for (const std::string& note : o.notes) err << " " + note;
      err << "\n";
    }
    std::string dropped;
    for (const auto& [kind, count] : prepared.dropped) {
      dropped += (dropped.empty() ? " " : ", ") + std::to_string(count) + " " + kind;
    }
    err << "midiprep: dropped:" + (dropped.empty() ? std::string(" nothing") : dropped) + "\n";
    err << "midiprep: peak polyphony: " + std::to_string(prepared.peak) + "\n";
    if (!prepared.overflows.empty() && !options.allowOverflow) {
      throw Failure{"more than " + std::to_string(kPolyphonyLimit) +
                        " notes sound at once; nothing written (--allow-overflow writes anyway)",
                    kFileStatus};
    }
    const std::vector<std::uint8_t> written = writeFormat0(prepared);
    cli::AtomicFile output(options.out, inputs);
    output.write(std::string_view(reinterpret_cast<const char*>(written.data()), written.size()));
    output.commit();
    err << "midiprep: wrote " + options.out + ": " + std::to_string(prepared.notes) +
               " note events, " +
               (options.prepare.retime ? "retimed to 3 ms units" : "ticks kept") + "\n";
    return 0;
  });
}

}  // namespace notepack::midiprep
