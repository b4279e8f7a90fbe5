// The run: the command line and file names, the input file checks, the
// opening of the song file, and the one place where every run ends.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "run.hpp"

namespace notepack {

// Settles the three names from the arguments (without the program name).
void readArguments(std::span<const std::string> args, FileNames& names, const Settings& settings);

// `source` up to, not including, the first "." of its last path component:
// the directories stay whole.
std::string findBaseName(std::string_view source);

// Opens the MIDI file under the name as typed, or else with its last path
// component upper-cased.
void openMidiFile(Run& run);

// Prints the "file:" line and checks the header chunk and the track header,
// leaving the input at the first delta-time of the track.
void checkInputFile(Run& run);

// Opens the song file, refusing to write over the input.
void openSongFile(Run& run);

// Writes the song file from the track: header, records, closing line.
void convertTrack(Run& run);

// Runs `body` and ends the run as every run ends: the report of a fatal error
// or a floating-point fault, the streams flushed and closed, and the exit
// status (0 or 3). A log that standard output did not take is a failure
// too, told on the error stream with the message it lost.
int finishRun(Run& run, const std::function<void()>& body);

// What a run in memory gave: its exit status and the whole of each output.
struct MemoryRun {
  int status = 0;
  std::string log;
  std::string errors;
  std::string song;
  std::uint64_t passes = 0;    // events read whole
  std::uint64_t consumed = 0;  // input bytes taken
};

// A whole conversion of the MIDI bytes, shown under the name `inname`, with
// the log, the error stream and the song file kept in memory.
MemoryRun convertInMemory(std::span<const std::uint8_t> bytes, std::string_view inname,
                          const Settings& settings = Settings{});

// The whole program: returns the exit status. The caller attaches the log
// and the error stream.
int runNotepack(std::span<const std::string> args, Run& run);

}  // namespace notepack
