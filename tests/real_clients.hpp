// Real music from real programs: the multi-track sources under
// tests/fixtures, turned into MIDI files at test time by the program that
// reads each kind (abc2midi, lilypond, mma), so that tests see what those
// programs actually write: format 1, a track per part, drums on channel 9,
// chords and doubled notes, more than 7 notes at once somewhere in each.
//
// The commands, run in a temp directory holding a copy of the source:
//   abc2midi river_reel.abc -o river_reel.mid
//   lilypond -s lighthouse.ly        (writes lighthouse.midi; the \score has \midi {})
//   mma night_market.mma             (writes night_market.mid; the seed is fixed in the file)
// Each is deterministic: the same source gives the same bytes on every run.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "process.hpp"

namespace notepack::testing {

struct RealClientSong {
  std::string fixture;   // the source, in tests/fixtures
  std::string program;   // the program that makes MIDI of it
  std::string package;   // the Debian package that holds the program
  std::string command;   // the shell command, run beside a copy of the source
  std::string midiFile;  // the file that the command writes
};

// Names the song in test reports instead of dumping its bytes.
inline void PrintTo(const RealClientSong& song, std::ostream* os) {
  *os << song.fixture;
}

// The three songs, one per client program.
inline std::vector<RealClientSong> realClientSongs() {
  return {
      {"river_reel.abc", "abc2midi", "abcmidi", "abc2midi river_reel.abc -o river_reel.mid",
       "river_reel.mid"},
      {"lighthouse.ly", "lilypond", "lilypond", "lilypond -s lighthouse.ly", "lighthouse.midi"},
      {"night_market.mma", "mma", "mma", "mma night_market.mma", "night_market.mid"},
  };
}

// The song that `fixture` names; fails the test if there is none.
inline RealClientSong realClientSong(const std::string& fixture) {
  for (const RealClientSong& song : realClientSongs()) {
    if (song.fixture == fixture) return song;
  }
  ADD_FAILURE() << "no real-client song " << fixture;
  return {};
}

// Empty when the song's program is installed; otherwise why a test of it is
// skipped, for GTEST_SKIP.
inline std::string missingClient(const RealClientSong& song) {
  const std::string probe = "command -v " + song.program + " >/dev/null 2>&1";
  if (std::system(probe.c_str()) == 0) return "";
  return song.program + " is not installed (Debian package " + song.package + ")";
}

// Makes the song's MIDI file in `dir` and returns its path. A failing
// program fails the test, with what it printed.
inline std::filesystem::path makeClientMidi(const TempDir& dir, const RealClientSong& song) {
  std::filesystem::copy_file(std::filesystem::path(NOTEPACK_FIXTURES) / song.fixture,
                             dir.path() / song.fixture,
                             std::filesystem::copy_options::overwrite_existing);
  const ProcessResult result = runProcess("/bin/sh", {"-c", song.command}, dir.path());
  const std::filesystem::path midi = dir.path() / song.midiFile;
  EXPECT_EQ(result.status, 0) << song.command << "\n" << result.out << result.err;
  EXPECT_TRUE(std::filesystem::exists(midi)) << song.command << " wrote no " << song.midiFile;
  return midi;
}

}  // namespace notepack::testing
