#include "midiprep.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "prepare.hpp"
#include "smf_parser.hpp"
#include "sound_driver.hpp"
#include "tool_cli.hpp"

namespace notepack::midiprep {
namespace {

using cli::Failure;
using cli::kFileStatus;
using cli::kUsageStatus;

constexpr std::string_view kHelp =
    "Usage: midiprep [options] IN.MID OUT.MID\n"
    "\n"
    "Turns a Standard MIDI File of format 0, 1 or 2 into a format 0 file that\n"
    "notepack converts right: the tracks merged into one, notes as complete\n"
    "note-on and note-off events (a note-on of velocity 0 becomes a note-off),\n"
    "the track name, tempo, time signature and SMPTE offset kept, every other\n"
    "event dropped with its time kept.\n"
    "\n"
    "  --retime          time every event exactly, to the nearest 3 ms unit of\n"
    "                    the sound driver, in a file of division 1 and one tempo\n"
    "                    of 3000 us a quarter note, so that the song never\n"
    "                    drifts (the default)\n"
    "  --keep-time       keep the ticks, the division and the tempo events\n"
    "  --allow-overflow  write the file even where more than 7 notes sound\n"
    "  --version         show the version and exit\n"
    "  -h, --help        show this help and exit\n"
    "\n"
    "Exit status: 0 done, 1 bad usage, 2 a file that cannot be read or written,\n"
    "is not a valid MIDI file, or cannot become a song (a gap too long for a\n"
    "song file, or more than 7 notes at once).\n";

struct Options {
  std::string in;
  std::string out;
  PrepareOptions prepare;
  bool allowOverflow = false;  // write even where more than 7 notes sound
  bool help = false;
  bool version = false;
};

Options parseOptions(std::span<const std::string> args) {
  Options options;
  std::vector<std::string> names;
  for (const std::string& arg : args) {
    if (arg == "-h" || arg == "--help") {
      options.help = true;
      return options;
    }
    if (arg == "--version") {
      options.version = true;
      return options;
    }
    if (arg == "--retime") {
      options.prepare.retime = true;
    } else if (arg == "--keep-time") {
      options.prepare.retime = false;
    } else if (arg == "--allow-overflow") {
      options.allowOverflow = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      throw Failure{"unknown option " + arg, kUsageStatus};
    } else {
      names.push_back(arg);
    }
  }
  if (names.size() != 2) {
    throw Failure{names.size() < 2 ? "an input and an output file are needed"
                                   : "more than two file names: " + names[2],
                  kUsageStatus};
  }
  options.in = names[0];
  options.out = names[1];
  return options;
}

}  // namespace

int runMidiprep(std::span<const std::string> args, std::string& out, std::string& err) {
  return cli::runTool("midiprep", err, [&] {
    const Options options = parseOptions(args);
    if (options.help) {
      out += kHelp;
      return 0;
    }
    if (options.version) {
      out += "midiprep " NOTEPACK_VERSION "\n";
      return 0;
    }
    std::error_code ec;
    if (std::filesystem::equivalent(options.in, options.out, ec) && !ec) {
      throw Failure{options.out + " is the input file; it is never written over", kFileStatus};
    }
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
      err += "midiprep: " + options.in + ": " + warning + "\n";

    if (!prepared.gap.empty()) throw Failure{options.in + ": " + prepared.gap, kFileStatus};
    for (const Overflow& o : prepared.overflows) {
      err += "midiprep: " + options.in + ": " + std::to_string(o.sounding) + " notes sounding at " +
             o.place + ":";
      for (const std::string& note : o.notes) err += " " + note;
      err += "\n";
    }
    std::string dropped;
    for (const auto& [kind, count] : prepared.dropped) {
      dropped += (dropped.empty() ? " " : ", ") + std::to_string(count) + " " + kind;
    }
    err += "midiprep: dropped:" + (dropped.empty() ? std::string(" nothing") : dropped) + "\n";
    err += "midiprep: peak polyphony: " + std::to_string(prepared.peak) + "\n";
    if (!prepared.overflows.empty() && !options.allowOverflow) {
      throw Failure{"more than " + std::to_string(kPolyphonyLimit) +
                        " notes sound at once; nothing written (--allow-overflow writes anyway)",
                    kFileStatus};
    }
    const std::vector<std::uint8_t> written = writeFormat0(prepared);
    cli::writeFile(options.out,
                   std::string_view(reinterpret_cast<const char*>(written.data()), written.size()));
    err += "midiprep: wrote " + options.out + ": " + std::to_string(prepared.notes) +
           " note events, " + (options.prepare.retime ? "retimed to 3 ms units" : "ticks kept") +
           "\n";
    return 0;
  });
}

}  // namespace notepack::midiprep
