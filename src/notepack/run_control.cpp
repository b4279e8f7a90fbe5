#include "run_control.hpp"

#include <cerrno>
#include <cstring>

#include "fatal.hpp"
#include "midi_input.hpp"
#include "smf.hpp"
#include "song_output.hpp"

namespace notepack {
namespace {

constexpr int kFailureStatus = 3;

char upperCase(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string upperCased(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = upperCase(c);
  return result;
}

// The name with the part after its last "/" upper-cased, as DOS would have
// shown it; the directories keep the case that they have on disk.
std::string upperLastComponent(std::string_view path) {
  std::string result(path);
  const std::size_t slash = result.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  for (std::size_t i = start; i < result.size(); ++i) result[i] = upperCase(result[i]);
  return result;
}

// Every argument starting with "-" or "/" is a switch, except an absolute
// path: one that starts with "/" and holds another "/" later.
bool isSwitch(std::string_view arg) {
  if (arg.empty()) return false;
  if (arg[0] == '-') return true;
  return arg[0] == '/' && arg.find('/', 1) == std::string_view::npos;
}

// Reads four bytes into the buffer with a terminator after them and compares
// them with `id`. A file cut short inside them simply does not match.
bool readChunkId(Run& run, std::string_view id) {
  std::vector<std::uint8_t>& buffer = run.state.buffer;
  run.inFile.read(buffer.data(), 4);
  buffer[4] = 0;
  return std::memcmp(buffer.data(), id.data(), 4) == 0;
}

// Reports on the error stream that the log was lost, with the message of a
// run that failed (`message`, which went to the log), so that neither is
// lost with it.
void reportLostLog(Run& run, std::string_view message) {
  run.errors.write(message);
  run.errors.write("Error: Cannot write the log\nstandard output: ");
  run.errors.write(errorText(run.log.error()));
  run.errors.write("\n");
}

}  // namespace

void readArguments(std::span<const std::string> args, FileNames& names, const Settings& settings) {
  if (args.empty()) vbail("%s", settings.help1);
  for (const std::string& typed : args) {
    const std::string arg = upperCased(typed);
    if (isSwitch(arg)) vbail("Unreconized command line switch!\n%s", arg);
    // An empty argument leaves its slot empty for the next name.
    if (names.inname.empty()) {
      names.inname = arg;
      names.inpath = typed;
    } else if (names.outname.empty()) {
      names.outname = arg;
      names.outpath = typed;
    } else {
      vbail("Too many command line parameters!\n%s", arg);
    }
  }
  if (names.inname.empty()) vbail("Not enough parameters\n%s", settings.help1);
  names.basename = findBaseName(names.inname);
  if (names.outname.empty()) {
    names.outname = names.basename + ".SNG";
    names.outpath = findBaseName(upperLastComponent(names.inpath)) + ".SNG";
  }
}

std::string findBaseName(std::string_view source) {
  // A "." in a directory name, as in "./" or "proj.v2/", is not where the
  // file's extension starts.
  const std::size_t slash = source.rfind('/');
  const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  return std::string(source.substr(0, source.find('.', start)));
}

void openMidiFile(Run& run) {
  FileNames& names = run.names;
  int error = run.inFile.open(names.inpath);
  if (error == ENOENT) {
    const std::string upper = upperLastComponent(names.inpath);
    if (upper != names.inpath && run.inFile.open(upper) == 0) {
      names.inpath = upper;
      error = 0;
    }
  }
  if (error != 0) {
    vbail("Error: Cannot open MIDI file\n%s", names.inname + ": " + errorText(error) + "\n");
  }
}

void checkInputFile(Run& run) {
  OutStream& log = run.log;
  log.write("file: ");
  log.write(run.names.inname);
  log.write(" -> ");
  log.write(run.names.outname);
  log.write("\n\n");
  if (!readChunkId(run, kHeaderChunkType)) vbail("Error: Can't find MIDI header data!\n");
  readLong(run.inFile);  // the header length: the header is taken as six bytes
  if (readWord(run.inFile) != 0) vbail("Error: MIDI file is not format 0!\n");
  if (readWord(run.inFile) != 1) vbail("Error: MIDI file contains multiple tracks!\n");
  // A division with its top bit set (SMPTE frames) is taken as ticks too.
  run.state.qnote = readWord(run.inFile);
  log.write("QUARTERNOTE DIVISION: ");
  log.putUnsigned(run.state.qnote);
  log.put('\n');
  if (!readChunkId(run, kTrackChunkType)) vbail("Error: Can't find MIDI track data!\n");
  readLong(run.inFile);  // the track length: the track ends at its end-of-track event
}

void openSongFile(Run& run) {
  const FileNames& names = run.names;
  // Opening for writing empties the file: it must not be the input.
  const int error = run.songFile.open(names.outpath, names.outname, run.inFile.fileId());
  if (error == FileReplacement::kSameAsInput) {
    vbail("Cannot open output file\n%s", names.outname + ": Same file as the input\n");
  }
  if (error != 0) {
    vbail("Cannot open output file\n%s", names.outname + ": " + errorText(error) + "\n");
  }
}

void convertTrack(Run& run) {
  writeSongHeader(run);
  runEventLoop(run);
  finishSong(run);
}

int finishRun(Run& run, const std::function<void()>& body) {
  int status = 0;
  std::string fatalMessage;
  try {
    body();
  } catch (const Fatal& fatal) {
    run.log.write(fatal.message);
    fatalMessage = fatal.message;
    status = kFailureStatus;
  } catch (const FloatingPointFault& fault) {
    run.log.flush();
    run.errors.write("Floating point error: ");
    run.errors.write(fault.error);
    run.errors.write(".\n");
    run.errors.write("Abnormal program termination\n");
    status = kFailureStatus;
  }
  // The song file is complete whatever became of the log: it is put in
  // place first. A log that standard output did not take fails the run all
  // the same, since whoever reads it was told nothing.
  run.songFile.close();
  run.inFile.close();
  if (!run.log.flush()) {
    reportLostLog(run, fatalMessage);
    status = kFailureStatus;
  }
  run.errors.flush();
  return status;
}

MemoryRun convertInMemory(std::span<const std::uint8_t> bytes, std::string_view inname,
                          const Settings& settings) {
  MemoryRun result;
  Run run(settings);
  run.log.attach(&result.log);
  run.errors.attach(&result.errors);
  run.songFile.attach(&result.song);
  run.inFile = InStream(bytes);
  run.names.inname = inname;
  run.names.basename = findBaseName(inname);
  run.names.outname = run.names.basename + ".SNG";
  result.status = finishRun(run, [&] {
    checkInputFile(run);
    convertTrack(run);
  });
  result.passes = run.state.passes;
  result.consumed = run.inFile.consumed();
  return result;
}

int runNotepack(std::span<const std::string> args, Run& run) {
  return finishRun(run, [&] {
    readArguments(args, run.names, run.settings);
    openMidiFile(run);
    checkInputFile(run);
    openSongFile(run);
    convertTrack(run);
  });
}

}  // namespace notepack
