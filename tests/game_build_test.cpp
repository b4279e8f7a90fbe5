// A game's build of a folder of songs through examples/Makefile, end to end:
// songs written by abc2midi and lilypond are prepared, converted, checked
// for drift, assembled by ca65 and linked by ld65. The bytes at each song_
// label of the linked image are compared with what sngdump decodes from the
// song file; a second build after one change makes that song alone again.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "delay.hpp"
#include "process.hpp"
#include "song_reader.hpp"
#include "song_records.hpp"

namespace notepack::testing {
namespace {

namespace fs = std::filesystem;

// Empty when every program the build and the songs need is installed;
// otherwise the first one missing, for GTEST_SKIP.
std::string missingProgram() {
  const std::vector<std::pair<std::string, std::string>> programs = {{"make", "make"},
                                                                     {"ca65", "cc65"},
                                                                     {"ld65", "cc65"},
                                                                     {"abc2midi", "abcmidi"},
                                                                     {"lilypond", "lilypond"}};
  for (const auto& [program, package] : programs) {
    if (std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) != 0) {
      return program + " is not installed (Debian package " + package + ")";
    }
  }
  return "";
}

// The songs' names as the build writes them, in the order it links them.
const std::vector<std::string> kSongs = {"BOSS", "CAVE_2", "TITLE"};

// What the build leaves for each song, and once for all of them.
std::set<std::string> expectedOutputs() {
  std::set<std::string> files = {"songs.bin", "songs.lbl", "songs.map"};
  for (const std::string& song : kSongs) {
    for (const char* suffix : {".MID", ".SNG", ".log", ".prep.txt", ".timing", ".s", ".o"}) {
      files.insert(song + suffix);
    }
  }
  return files;
}

std::vector<std::string> sortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The division field of a MIDI file's header.
int divisionOf(const std::string& midi) {
  if (midi.size() < 14) return -1;
  return static_cast<std::uint8_t>(midi[12]) << 8 | static_cast<std::uint8_t>(midi[13]);
}

// The song file's records encoded again: the bytes it stands for.
std::string songBytes(const fs::path& songFile) {
  std::string bytes;
  for (const sngdump::Record& r : sngdump::readSongText(readFile(songFile)).records) {
    const DelayBytes delay = encodeDelay(r.delay);
    for (int i = 0; i < delay.count; ++i) bytes += static_cast<char>(delay.bytes[i]);
    bytes += static_cast<char>(r.status);
    bytes += static_cast<char>(r.note);
  }
  return bytes;
}

// A folder `music` of three songs, made at test time by the programs that
// write such files: TITLE (abc2midi, two voices, so a format 1 file), CAVE_2
// (abc2midi; its notes are not whole 3 ms units apart, so it drifts unless
// retimed) and BOSS (lilypond, chords; its NAME.opts asks midiprep to keep
// its ticks, which are whole units apart).
class GameBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string missing = missingProgram();
    if (!missing.empty()) GTEST_SKIP() << missing;
    const fs::path fixtures = fs::path(NOTEPACK_FIXTURES) / "game_songs";
    const fs::path sources = dir_.path() / "sources";
    fs::create_directories(sources);
    fs::create_directories(music());
    for (const char* name : {"title.abc", "cave_2.abc", "boss.ly"}) {
      fs::copy_file(fixtures / name, sources / name);
    }
    const ProcessResult made =
        runProcess("/bin/sh",
                   {"-c",
                    "abc2midi title.abc -o title.mid && abc2midi cave_2.abc -o cave_2.mid && "
                    "lilypond -s boss.ly"},
                   sources);
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    fs::rename(sources / "title.mid", music() / "title.mid");
    fs::rename(sources / "cave_2.mid", music() / "cave_2.mid");
    fs::rename(sources / "boss.midi", music() / "boss.midi");
    fs::copy_file(fixtures / "boss.opts", music() / "boss.opts");
  }

  fs::path music() const { return dir_.path() / "music"; }
  fs::path out() const { return dir_.path() / "out"; }

  // Runs the example Makefile on the folder, with the built tools.
  ProcessResult make(const std::vector<std::string>& extra) const {
    std::vector<std::string> args = {"-c",
                                     "exec make \"$@\"",
                                     "make",
                                     "--no-print-directory",
                                     "-f",
                                     std::string(NOTEPACK_EXAMPLES) + "/Makefile",
                                     "SONGS=music",
                                     "OUT=out",
                                     std::string("NOTEPACK=") + NOTEPACK_BINARY,
                                     std::string("MIDIPREP=") + MIDIPREP_BINARY,
                                     std::string("SNGDUMP=") + SNGDUMP_BINARY};
    args.insert(args.end(), extra.begin(), extra.end());
    return runProcess("/bin/sh", args, dir_.path());
  }

  TempDir dir_;
};

std::string stepsOf(const std::string& song) {
  return "prepare  out/" + song + ".MID\n" + "convert  out/" + song + ".SNG\n" + "check    out/" +
         song + ".timing\n" + "assemble out/" + song + ".o\n";
}

TEST_F(GameBuild, AssemblesEverySongAtItsLabel) {
  const ProcessResult built = make({"-j4"});
  ASSERT_EQ(built.status, 0) << built.out << built.err;
  EXPECT_EQ(built.err, "");
  std::string steps;
  for (const std::string& song : kSongs) steps += stepsOf(song);
  EXPECT_EQ(sortedLines(built.out), sortedLines(steps + "link     out/songs.bin\n"));
  EXPECT_EQ(namesIn(out()), expectedOutputs());

  // The options file reached midiprep: BOSS keeps lilypond's division, the
  // others are retimed to division 1.
  EXPECT_EQ(divisionOf(readFile(out() / "BOSS.MID")), 384);
  EXPECT_EQ(divisionOf(readFile(out() / "CAVE_2.MID")), 1);
  EXPECT_EQ(divisionOf(readFile(out() / "TITLE.MID")), 1);

  // ld65's label file: "al 008000 .song_BOSS", one line per song.
  std::map<std::string, long> address;
  std::istringstream labels(readFile(out() / "songs.lbl"));
  for (std::string al, hex, name; labels >> al >> hex >> name;) {
    address[name] = std::stol(hex, nullptr, 16);
  }
  ASSERT_EQ(address.size(), kSongs.size()) << readFile(out() / "songs.lbl");

  // The songs lie one after another from $8000, each exactly the bytes of
  // its records, and each song file carries its own clean label.
  const std::string image = readFile(out() / "songs.bin");
  long next = 0x8000;
  for (const std::string& song : kSongs) {
    SCOPED_TRACE(song);
    const std::string label = "song_" + song;
    ASSERT_EQ(address.count("." + label), 1u);
    EXPECT_EQ(address["." + label], next);
    const std::string bytes = songBytes(out() / (song + ".SNG"));
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(image.substr(static_cast<std::size_t>(next - 0x8000), bytes.size()), bytes);
    next += static_cast<long>(bytes.size());
    EXPECT_NE(readFile(out() / (song + ".SNG")).find("\n" + label + "\n"), std::string::npos);
    EXPECT_NE(readFile(out() / (song + ".timing"))
                  .find("  records without a note event in the MIDI file: 0\n"),
              std::string::npos);
  }
  EXPECT_EQ(static_cast<long>(image.size()), next - 0x8000);
}

TEST_F(GameBuild, MakesAgainOnlyTheSongThatChanged) {
  ASSERT_EQ(make({"-j4"}).status, 0);
  struct Change {
    std::string file;  // in the songs folder
    std::string song;  // the one song made again
  };
  for (const Change& change : {Change{"cave_2.mid", "CAVE_2"}, Change{"boss.opts", "BOSS"}}) {
    SCOPED_TRACE(change.file);
    // The file changes after the last output was made; then the test waits
    // until the clock that stamps new files has passed that change, as it
    // has in any real edit, so that what is made now is newer than it.
    std::map<std::string, fs::file_time_type> before;
    fs::file_time_type newest = fs::file_time_type::min();
    for (const std::string& name : namesIn(out())) {
      before[name] = fs::last_write_time(out() / name);
      newest = std::max(newest, before[name]);
    }
    const fs::file_time_type changed = newest + std::chrono::microseconds(1);
    fs::last_write_time(music() / change.file, changed);
    const fs::path probe = dir_.path() / "probe";
    do {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      fs::remove(probe);
      writeFile(probe, "new");
    } while (fs::last_write_time(probe) <= changed);
    fs::remove(probe);

    const ProcessResult rebuilt = make({"-j1"});
    ASSERT_EQ(rebuilt.status, 0) << rebuilt.out << rebuilt.err;
    EXPECT_EQ(rebuilt.out, stepsOf(change.song) + "link     out/songs.bin\n");
    EXPECT_EQ(rebuilt.err, "");
    for (const auto& [name, time] : before) {
      // The prelude of a song is the same text whatever its source.
      const bool remade = (name.starts_with(change.song + ".") && !name.ends_with(".s")) ||
                          name.starts_with("songs.");
      EXPECT_EQ(fs::last_write_time(out() / name) != time, remade) << name;
    }
    const ProcessResult again = make({});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.out, "make: Nothing to be done for 'all'.\n");
  }
}

TEST_F(GameBuild, RefusesASongNameThatIsNoAssemblerSymbol) {
  fs::copy_file(music() / "title.mid", music() / "title-2.mid");
  const ProcessResult refused = make({});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(
      refused.err.find("*** song names must be letters, digits and underscores: title-2.  Stop."),
      std::string::npos)
      << refused.err;
  EXPECT_FALSE(fs::exists(out()));
}

TEST_F(GameBuild, FailsWhenASongDrifts) {
  // Kept in ticks, CAVE_2's truncated delays add up to more than the
  // tolerance; the make variable gives the option to that song alone.
  const ProcessResult failed = make({"-j1", "MIDIPREP_OPTS_cave_2=--keep-time"});
  EXPECT_EQ(failed.status, 2);
  EXPECT_EQ(failed.out, stepsOf("BOSS") +
                            "prepare  out/CAVE_2.MID\n"
                            "convert  out/CAVE_2.SNG\n"
                            "check    out/CAVE_2.timing\n");
  // sngdump's verdict, then the timing part of its report, then make's own
  // two lines, which name the Makefile's line.
  const std::string verdict = "timing off by more than 1.5 ms: -17.568 ms at record 20";
  const std::string report =
      "sngdump: CAVE_2.SNG: " + verdict +
      "\n"
      "timing against CAVE_2.MID (division 480):\n"
      "  note records compared: 20\n"
      "  records without a note event in the MIDI file: 0\n"
      "  note events of the MIDI file not in the song: 0\n"
      "  largest difference: -17.568 ms at record 20 (note-off of A4 (69) on channel 0): "
      "6428.568 ms in the MIDI file, 6411 ms in the song\n"
      "  mean difference: -9.149 ms\n"
      "  verdict: " +
      verdict + "\n";
  EXPECT_EQ(failed.err.substr(0, report.size()), report);
  EXPECT_TRUE(std::regex_match(failed.err.substr(std::min(report.size(), failed.err.size())),
                               std::regex("make: \\*\\*\\* \\[[^\\n]*/Makefile:[0-9]+: "
                                          "out/CAVE_2.timing\\] Error 1\\n"
                                          "make: \\*\\*\\* Deleting file 'out/CAVE_2.timing'\\n")))
      << failed.err;
  EXPECT_FALSE(fs::exists(out() / "CAVE_2.timing"));
  EXPECT_FALSE(fs::exists(out() / "CAVE_2.o"));
  EXPECT_FALSE(fs::exists(out() / "songs.bin"));
  EXPECT_TRUE(fs::exists(out() / "BOSS.o"));

  // A tolerance wider than the drift, passed on to sngdump, lets it through.
  const ProcessResult tolerated = make({"-j1", "MIDIPREP_OPTS_cave_2=--keep-time", "TOLERANCE=18"});
  EXPECT_EQ(tolerated.status, 0) << tolerated.err;
  EXPECT_TRUE(fs::exists(out() / "songs.bin"));
}

}  // namespace
}  // namespace notepack::testing
