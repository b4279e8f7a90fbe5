// A game's build of a folder of songs through examples/Makefile, end to end:
// real multi-track songs written by abc2midi, lilypond and mma are fitted,
// converted, checked for drift, placed whole in the banks of the cartridge,
// assembled by ca65 and linked by ld65. The bytes between each song's two
// labels in the linked image are compared with the DB lines of its song file;
// a second build after one change makes that song alone again; names that
// make no label, a song larger than a bank, a game's own memory map and a
// failed link each get their outcome.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "midi_build.hpp"
#include "process.hpp"
#include "song_reader.hpp"

namespace notepack::testing {
namespace {

namespace fs = std::filesystem;

// Empty when every program in `programs` (program, Debian package) is
// installed; otherwise the first one missing, for GTEST_SKIP.
std::string missingProgram(const std::vector<std::pair<std::string, std::string>>& programs) {
  for (const auto& [program, package] : programs) {
    if (!haveCommand(program))
      return program + " is not installed (Debian package " + package + ")";
  }
  return "";
}

const std::vector<std::pair<std::string, std::string>> kBuildPrograms = {
    {"make", "make"}, {"ca65", "cc65"}, {"ld65", "cc65"}};

// The path of a program on the PATH, as the Makefile reports it.
std::string pathOf(const std::string& program) {
  const std::string probe = "command -v " + program;
  std::string path;
  if (FILE* pipe = ::popen(probe.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) path += buffer;
    ::pclose(pipe);
  }
  while (!path.empty() && path.back() == '\n') path.pop_back();
  return path;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The song's bytes as its DB lines spell them ("DB $00,$99,$24").
std::string dbBytes(const fs::path& songFile) {
  std::string bytes;
  for (const std::string& line : linesOf(readFile(songFile))) {
    std::istringstream words(line);
    std::string directive, list;
    if (!(words >> directive >> list) || directive != "DB") continue;
    std::istringstream items(list);
    for (std::string item; std::getline(items, item, ',');) {
      bytes += static_cast<char>(std::stoi(item.substr(1), nullptr, 16));
    }
  }
  return bytes;
}

// What the driver plays of a song file: its length in units and its notes.
struct Played {
  std::int64_t units = 0;
  int notes = 0;
};

Played playedOf(const fs::path& songFile) {
  Played played;
  for (const sngdump::Record& r : sngdump::readSongText(readFile(songFile)).records) {
    played.units = r.time;
    if (r.isNoteOn()) ++played.notes;
  }
  return played;
}

// ld65's label file ("al 008000 .song_BOSS"): each label's address.
std::map<std::string, long> labelsOf(const fs::path& file) {
  std::map<std::string, long> address;
  std::istringstream labels(readFile(file));
  for (std::string al, hex, name; labels >> al >> hex >> name;) {
    address[name.substr(1)] = std::stol(hex, nullptr, 16);
  }
  return address;
}

// One song of the folder: the source under tests/fixtures, the file that
// its program writes, and the name the build gives it.
struct GameSong {
  std::string source;
  std::string midiFile;
  std::string name;
  int peakBefore;  // the most notes at once in the source
};

// In the order of their file names, which is the order of placing.
const std::vector<GameSong> kGameSongs = {
    {"game_songs/boss.ly", "boss.midi", "BOSS", 3},
    {"game_songs/cave_2.abc", "cave_2.mid", "CAVE_2", 1},
    {"game_songs/dungeon.mma", "dungeon.mid", "DUNGEON", 13},
    {"lighthouse.ly", "lighthouse.midi", "LIGHTHOUSE", 11},
    {"night_market.mma", "night_market.mid", "NIGHT_MARKET", 13},
    {"river_reel.abc", "river_reel.mid", "RIVER_REEL", 10},
    {"rondo.abc", "rondo.mid", "RONDO", 7},
    {"game_songs/title.abc", "title.mid", "TITLE", 2},
};

constexpr long kLoromBank = 0x8000;

// A song file's lines without midiprep's summary after "prepare  out/NAME.MID",
// which the fit's own tests check, so that a log compares whole.
std::string withoutSummaries(const std::string& log) {
  return std::regex_replace(log, std::regex("(prepare  [^:\\n]*\\.MID): [^\\n]*"), "$1");
}

// A build of songs in a temp directory: `music` holds the sources, `out`
// what the build makes.
class SongsBuild : public ::testing::Test {
 protected:
  fs::path music() const { return dir_.path() / "music"; }
  fs::path out() const { return dir_.path() / "out"; }

  // Runs examples/Makefile on the folder, with the built tools named.
  ProcessResult make(const std::vector<std::string>& extra) const {
    std::vector<std::string> args = {std::string("NOTEPACK=") + NOTEPACK_BINARY,
                                     std::string("MIDIPREP=") + MIDIPREP_BINARY,
                                     std::string("SNGDUMP=") + SNGDUMP_BINARY};
    args.insert(args.end(), extra.begin(), extra.end());
    return makeWith(std::string(NOTEPACK_EXAMPLES) + "/Makefile", "", args);
  }

  // Runs `makefile` on the folder with `path` as the PATH when not empty.
  ProcessResult makeWith(const std::string& makefile, const std::string& path,
                         const std::vector<std::string>& extra) const {
    std::vector<std::string> args = {
        "-c",          (path.empty() ? "" : "PATH='" + path + "' ") + "exec make \"$@\"",
        "make",        "--no-print-directory",
        "-f",          makefile,
        "SONGS=music", "OUT=out"};
    args.insert(args.end(), extra.begin(), extra.end());
    return runProcess("/bin/sh", args, dir_.path());
  }

  // The lines that say which tools the build uses, named as make() names them.
  static std::string usingLines() {
    return std::string("using    ") + NOTEPACK_BINARY + "\nusing    " + MIDIPREP_BINARY +
           "\nusing    " + SNGDUMP_BINARY + "\nusing    " + pathOf("ca65") + "\nusing    " +
           pathOf("ld65") + "\n";
  }

  // A format 0 file of `notes` short notes one after another.
  static std::string longMelody(int notes) {
    Bytes events;
    for (int i = 0; i < notes; ++i) {
      const auto key = static_cast<std::uint8_t>(48 + i % 24);
      append(events, noteOn(i == 0 ? 0 : 12, key));
      append(events, noteOff(12, key));
    }
    return formatZero(events);
  }

  // A format 0 file of one chord of `notes` notes, a quarter note long.
  static std::string chord(int notes) {
    Bytes events;
    for (int i = 0; i < notes; ++i) append(events, noteOn(0, static_cast<std::uint8_t>(48 + i)));
    for (int i = 0; i < notes; ++i) {
      append(events, noteOff(i == 0 ? 96 : 0, static_cast<std::uint8_t>(48 + i)));
    }
    return formatZero(events);
  }

  static void append(Bytes& to, const Bytes& bytes) {
    to.insert(to.end(), bytes.begin(), bytes.end());
  }

  static std::string formatZero(Bytes events) {
    append(events, endOfTrack());
    Bytes file = header(0, 1, 96);
    append(file, track(events));
    return asText(file);
  }

  TempDir dir_;
};

// The folder of real songs, made at test time by the programs that write
// such files. All but BOSS have no options of their own and are fitted;
// BOSS's options file asks midiprep to keep its ticks, without a fit.
class GameBuild : public SongsBuild {
 protected:
  void SetUp() override {
    std::vector<std::pair<std::string, std::string>> programs = kBuildPrograms;
    programs.insert(programs.end(),
                    {{"abc2midi", "abcmidi"}, {"lilypond", "lilypond"}, {"mma", "mma"}});
    const std::string missing = missingProgram(programs);
    if (!missing.empty()) GTEST_SKIP() << missing;
    const fs::path fixtures = fs::path(NOTEPACK_FIXTURES);
    const fs::path sources = dir_.path() / "sources";
    fs::create_directories(sources);
    fs::create_directories(music());
    for (const GameSong& song : kGameSongs) {
      fs::copy_file(fixtures / song.source, sources / fs::path(song.source).filename());
    }
    const ProcessResult made = runProcess(
        "/bin/sh",
        {"-c",
         "lilypond -s boss.ly lighthouse.ly && mma dungeon.mma >/dev/null && "
         "mma night_market.mma >/dev/null && for tune in cave_2 river_reel rondo title; do "
         "abc2midi $tune.abc -o $tune.mid >/dev/null || exit 1; done"},
        sources);
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    for (const GameSong& song : kGameSongs) {
      fs::rename(sources / song.midiFile, music() / song.midiFile);
    }
    fs::copy_file(fixtures / "game_songs" / "boss.opts", music() / "boss.opts");
  }

  // What a build leaves in `out` for the songs, and once for all of them.
  static std::set<std::string> songOutputs(const std::set<std::string>& once) {
    std::set<std::string> files = once;
    for (const GameSong& song : kGameSongs) {
      for (const char* suffix : {".MID", ".SNG", ".log", ".prep.txt", ".timing", ".vars"}) {
        files.insert(song.name + suffix);
      }
    }
    return files;
  }

  // The steps of one song, without the prepare summary.
  static std::string stepsOf(const std::string& song) {
    return "prepare  out/" + song + ".MID\nconvert  out/" + song + ".SNG\ncheck    out/" + song +
           ".timing\n";
  }
};

const std::set<std::string> kBankOutputs = {
    "SONGBANK0.s", "SONGBANK0.o", "SONGBANK1.s", "SONGBANK1.o", "check.vars", "songs.vars",
    "songs.banks", "songs.bin",   "songs.cfg",   "songs.inc",   "songs.lbl",  "songs.map"};

// The banks that first-fit gives songs of these sizes, in their order.
std::vector<long> firstFit(const std::vector<long>& sizes, long bankSize) {
  std::vector<long> used;
  std::vector<long> bank;
  for (const long size : sizes) {
    std::size_t b = 0;
    while (b < used.size() && used[b] + size > bankSize) ++b;
    if (b == used.size()) used.push_back(0);
    used[b] += size;
    bank.push_back(static_cast<long>(b));
  }
  return bank;
}

// The sounding time that midiprep's report says the fit kept, as the
// table shows it: "-" without a fit, 100.0% when nothing needed changing.
std::string keptOf(const fs::path& report) {
  const std::string text = readFile(report);
  std::smatch kept;
  if (std::regex_search(text, kept, std::regex("sounding time kept: ([0-9.]+%)"))) return kept[1];
  return text.find("already fits") != std::string::npos ? "100.0%" : "-";
}

std::string tableRow(const std::string& song, const std::string& notes, const std::string& peak,
                     const std::string& kept, const std::string& bytes, const std::string& length,
                     const std::string& bank) {
  char row[256];
  std::snprintf(row, sizeof row, "%-14s %6s %16s %19s %7s %21s %5s\n", song.c_str(), notes.c_str(),
                peak.c_str(), kept.c_str(), bytes.c_str(), length.c_str(), bank.c_str());
  return row;
}

// m:ss.mmm of a length in 3 ms units.
std::string minutes(std::int64_t units) {
  const std::int64_t ms = units * 3;
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld.%03lld", static_cast<long long>(ms / 60000),
                static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
  return text;
}

// What songs.inc and the table say of the songs, from their song files, their
// reports and the labels of the link.
struct Figures {
  std::string inc;    // the constants of songs.inc
  std::string table;  // the rows and the total line
};

Figures figuresOf(const fs::path& out, const std::map<std::string, long>& address) {
  Figures figures;
  long total = 0;
  for (const GameSong& song : kGameSongs) {
    const long start = address.at("song_" + song.name);
    const std::size_t size = dbBytes(out / (song.name + ".SNG")).size();
    const Played played = playedOf(out / (song.name + ".SNG"));
    char constants[512];
    std::snprintf(constants, sizeof constants,
                  "song_%s_bank = $%02lX\nsong_%s_addr = $%04lX\nsong_%s_size = %zu\n"
                  "song_%s_length = %lld\n",
                  song.name.c_str(), start >> 16, song.name.c_str(), start & 0xFFFF,
                  song.name.c_str(), size, song.name.c_str(), static_cast<long long>(played.units));
    figures.inc += constants;
    char bank[8];
    std::snprintf(bank, sizeof bank, "$%02lX", start >> 16);
    figures.table +=
        tableRow(song.name, std::to_string(played.notes), std::to_string(song.peakBefore),
                 keptOf(out / (song.name + ".prep.txt")), std::to_string(size),
                 std::to_string(played.units) + " (" + minutes(played.units) + ")", bank);
    total += static_cast<long>(size);
  }
  figures.table += std::to_string(kGameSongs.size()) + " songs, " + std::to_string(total) +
                   " bytes, in 2 banks\n";
  return figures;
}

// The rest that midiprep's report says it kept after the last note, as the
// summary line ends with it; empty when there is none.
std::string restOf(const fs::path& report) {
  const std::string text = readFile(report);
  std::smatch rest;
  if (!std::regex_search(text, rest,
                         std::regex("\nmidiprep: end: (a rest of [0-9.]+ s kept after the last "
                                    "note); "))) {
    return "";
  }
  return "; " + rest[1].str();
}

// The summary line of each song: BOSS keeps its ticks without a fit (its own
// options replace the default), the others are fitted into 7 voices; a rest
// kept after the last note comes last.
void expectSummaries(const fs::path& out, const std::string& log) {
  for (const GameSong& song : kGameSongs) {
    const std::string fit =
        song.peakBefore > 7 ? std::to_string(song.peakBefore) + " before, 7 after"
                            : std::to_string(song.peakBefore) + ", already fits; nothing changed";
    const std::string summary =
        (song.name == "BOSS" ? ", ticks kept"
                             : ", retimed to 3 ms units; fit into 7 voices: peak " + fit) +
        restOf(out / (song.name + ".prep.txt")) + "\n";
    EXPECT_TRUE(std::regex_search(
        log, std::regex("\nprepare  out/" + song.name + ".MID: [0-9]+ note events" +
                        std::regex_replace(summary, std::regex("[.;]"), "[$&]"))))
        << song.name << "\n"
        << log;
  }
}

TEST_F(GameBuild, PlacesEverySongWholeInOneBank) {
  const ProcessResult built = make({"-j4"});
  ASSERT_EQ(built.status, 0) << built.out << built.err;
  EXPECT_EQ(built.err, "");
  EXPECT_EQ(namesIn(out()), songOutputs(kBankOutputs));

  const std::map<std::string, long> address = labelsOf(out() / "songs.lbl");
  ASSERT_EQ(address.size(), 2 * kGameSongs.size()) << readFile(out() / "songs.lbl");
  std::vector<long> sizes;
  for (const GameSong& song : kGameSongs) {
    sizes.push_back(static_cast<long>(dbBytes(out() / (song.name + ".SNG")).size()));
  }
  const std::vector<long> bank = firstFit(sizes, kLoromBank);
  ASSERT_EQ(*std::max_element(bank.begin(), bank.end()), 1) << "the songs fill two banks";

  // Each song lies whole in the bank that first-fit gives it, from $8000 of
  // that bank, and its two labels hold exactly the bytes of its DB lines.
  const std::string image = readFile(out() / "songs.bin");
  EXPECT_EQ(image.size(), static_cast<std::size_t>(2 * kLoromBank));
  for (std::size_t i = 0; i < kGameSongs.size(); ++i) {
    const GameSong& song = kGameSongs[i];
    SCOPED_TRACE(song.name);
    const long start = address.at("song_" + song.name);
    const long end = address.at("song_" + song.name + "_end");
    EXPECT_EQ(start >> 16, bank[i]);
    EXPECT_EQ((end - 1) >> 16, bank[i]);
    EXPECT_GE(start & 0xFFFF, 0x8000);
    const std::string bytes = dbBytes(out() / (song.name + ".SNG"));
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(end - start, static_cast<long>(bytes.size()));
    const auto offset = static_cast<std::size_t>((start >> 16) * kLoromBank + (start & 0x7FFF));
    EXPECT_EQ(image.substr(offset, bytes.size()), bytes);
    EXPECT_NE(readFile(out() / (song.name + ".SNG")).find("\nsong_" + song.name + "\n"),
              std::string::npos);
  }

  const Figures figures = figuresOf(out(), address);
  EXPECT_EQ(readFile(out() / "songs.inc"),
            "; The songs of songs.bin, for ca65: .include \"songs.inc\". Made by\n"
            "; examples/Makefile after the link; do not edit. For each song NAME:\n"
            ";   song_NAME_bank    the bank that holds the song\n"
            ";   song_NAME_addr    its address in that bank (16 bits)\n"
            ";   song_NAME_size    its size in bytes, up to song_NAME_end\n"
            ";   song_NAME_length  its length in driver units of 3 ms\n" +
                figures.inc);

  // The log: the tools, every song's steps in any order, then the banks,
  // the link and the table.
  const std::string tail =
      "place    out/songs.cfg: 2 lorom banks of 32768 bytes\n"
      "assemble out/SONGBANK0.o\nassemble out/SONGBANK1.o\n"
      "link     out/songs.bin\n" +
      tableRow("song", "notes", "peak before fit", "sounding time kept", "bytes",
               "length (3 ms units)", "bank") +
      figures.table;
  const std::string log = withoutSummaries(built.out);
  ASSERT_TRUE(log.starts_with(usingLines())) << built.out;
  ASSERT_TRUE(log.ends_with(tail)) << built.out;
  std::vector<std::string> steps =
      linesOf(log.substr(usingLines().size(), log.size() - usingLines().size() - tail.size()));
  std::sort(steps.begin(), steps.end());
  std::string expectedSteps;
  for (const GameSong& song : kGameSongs) expectedSteps += stepsOf(song.name);
  std::vector<std::string> expected = linesOf(expectedSteps);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(steps, expected);
  expectSummaries(out(), built.out);
}

TEST_F(GameBuild, MakesAgainOnlyWhatAChangeShapes) {
  ASSERT_EQ(make({"-j4"}).status, 0);
  // A file of the songs folder changed, or a make variable given from this
  // build on: the song made again, if any, and the placing of all songs.
  struct Change {
    std::string file;      // in the songs folder, or empty
    std::string variable;  // or empty
    std::string song;      // the one song made again, or empty
    std::string varsFile;  // the file that keeps the variable's value
    int banks;
  };
  const std::vector<Change> changes = {
      {"cave_2.mid", "", "CAVE_2", "", 2},
      {"boss.opts", "", "BOSS", "", 2},
      {"", "MIDIPREP_OPTS_title=--fit --voices 1", "TITLE", "TITLE.vars", 2},
      {"", "MAPPING=hirom", "", "songs.vars", 1},
  };
  std::vector<std::string> variables = {"-j1"};
  for (const Change& change : changes) {
    SCOPED_TRACE(change.file + change.variable);
    // The change comes after the last output was made; then the test waits
    // until the clock that stamps new files has passed it, as it has in any
    // real edit, so that what is made now is newer than it.
    std::map<std::string, fs::file_time_type> before;
    fs::file_time_type newest = fs::file_time_type::min();
    for (const std::string& name : namesIn(out())) {
      before[name] = fs::last_write_time(out() / name);
      newest = std::max(newest, before[name]);
    }
    const fs::file_time_type changed = newest + std::chrono::microseconds(1);
    if (!change.file.empty()) fs::last_write_time(music() / change.file, changed);
    if (!change.variable.empty()) variables.push_back(change.variable);
    const fs::path probe = dir_.path() / "probe";
    do {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      fs::remove(probe);
      writeFile(probe, "new");
    } while (fs::last_write_time(probe) <= changed);
    fs::remove(probe);

    const ProcessResult rebuilt = make(variables);
    ASSERT_EQ(rebuilt.status, 0) << rebuilt.out << rebuilt.err;
    std::string steps = usingLines() + (change.song.empty() ? "" : stepsOf(change.song));
    steps += change.banks == 2 ? "place    out/songs.cfg: 2 lorom banks of 32768 bytes\n"
                                 "assemble out/SONGBANK0.o\nassemble out/SONGBANK1.o\n"
                               : "place    out/songs.cfg: 1 hirom bank of 65536 bytes\n"
                                 "assemble out/SONGBANK0.o\n";
    EXPECT_TRUE(withoutSummaries(rebuilt.out).starts_with(steps + "link     out/songs.bin\n"))
        << rebuilt.out;
    EXPECT_EQ(rebuilt.err, "");
    for (const auto& [name, time] : before) {
      const bool linked =
          (name.starts_with("songs.") && name != "songs.vars") || name.starts_with("SONGBANK");
      const bool remade =
          linked || name == change.varsFile ||
          (!change.song.empty() && name.starts_with(change.song + ".") && !name.ends_with(".vars"));
      const bool gone = !fs::exists(out() / name);
      EXPECT_EQ(gone || fs::last_write_time(out() / name) != time, remade) << name;
    }
    const ProcessResult again = make(variables);
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.out, usingLines() + "make: Nothing to be done for 'all'.\n");
  }
}

TEST_F(GameBuild, KeepsAGamesOwnMemoryMapAndLeavesNothingOfAFailedLink) {
  // The game's map: one 64 KiB bank at $C0:0000 and the songs in RODATA,
  // one after another in the order of their file names.
  writeFile(dir_.path() / "game.cfg",
            "MEMORY { ROM: start = $C00000, size = $10000, file = %O; }\n"
            "SEGMENTS { RODATA: load = ROM, type = ro; }\n");
  const ProcessResult built = make({"-j4", "LD65_CONFIG=game.cfg"});
  ASSERT_EQ(built.status, 0) << built.out << built.err;
  std::set<std::string> once = {"check.vars", "songs.bin", "songs.inc",
                                "songs.lbl",  "songs.map", "songs.vars"};
  for (const GameSong& song : kGameSongs) {
    once.insert(song.name + ".s");
    once.insert(song.name + ".o");
  }
  EXPECT_EQ(namesIn(out()), songOutputs(once));
  const std::map<std::string, long> address = labelsOf(out() / "songs.lbl");
  const std::string image = readFile(out() / "songs.bin");
  long next = 0xC00000;
  for (const GameSong& song : kGameSongs) {
    SCOPED_TRACE(song.name);
    const std::string bytes = dbBytes(out() / (song.name + ".SNG"));
    EXPECT_EQ(address.at("song_" + song.name), next);
    EXPECT_EQ(image.substr(static_cast<std::size_t>(next - 0xC00000), bytes.size()), bytes);
    next += static_cast<long>(bytes.size());
    EXPECT_EQ(address.at("song_" + song.name + "_end"), next);
    EXPECT_EQ(readFile(out() / (song.name + ".s")),
              ".p816\n.feature labels_without_colons\n.define DB .byte\n.export song_" + song.name +
                  ", song_" + song.name + "_end\n.segment \"RODATA\"\n.include \"" + song.name +
                  ".SNG\"\nsong_" + song.name + "_end:\n");
  }
  EXPECT_EQ(static_cast<long>(image.size()), next - 0xC00000);

  // A map too small for the songs: ld65 fails, and the image, map, labels
  // and include file of the run before are gone too.
  writeFile(dir_.path() / "game.cfg",
            "MEMORY { ROM: start = $8000, size = $8000, file = %O; }\n"
            "SEGMENTS { RODATA: load = ROM, type = ro; }\n");
  const ProcessResult failed = make({"LD65_CONFIG=game.cfg"});
  EXPECT_EQ(failed.status, 2);
  EXPECT_EQ(failed.out, usingLines() + "link     out/songs.bin\n");
  EXPECT_NE(failed.err.find("ld65: Error: "), std::string::npos) << failed.err;
  for (const char* file : {"songs.bin", "songs.map", "songs.lbl", "songs.inc"}) {
    EXPECT_FALSE(fs::exists(out() / file)) << file;
  }
}

TEST_F(GameBuild, FailsWhenASongDrifts) {
  // Kept in ticks, CAVE_2's truncated delays add up to more than the
  // tolerance; the make variable gives the option to that song alone.
  const ProcessResult failed = make({"-j1", "MIDIPREP_OPTS_cave_2=--keep-time"});
  EXPECT_EQ(failed.status, 2);
  EXPECT_EQ(withoutSummaries(failed.out), usingLines() + stepsOf("BOSS") + stepsOf("CAVE_2"));
  // sngdump's verdict, then the timing part of its report, then make's own
  // two lines, which name the Makefile's line.
  // The song's end, the closing record that holds the rest after the last
  // note, is off by the most.
  const std::string verdict =
      "timing off by more than 1.5 ms: -19.586 ms at record 21; the song ends 19.586 ms before "
      "the end of track of CAVE_2.MID";
  const std::string report =
      "sngdump: CAVE_2.SNG: " + verdict +
      "\n"
      "timing against CAVE_2.MID (division 480):\n"
      "  note records compared: 21\n"
      "  records without a note event in the MIDI file: 0\n"
      "  note events of the MIDI file not in the song: 0\n"
      "  largest difference: -19.586 ms at record 21 (note-off of A4 (69) on channel 0): "
      "6457.586 ms in the MIDI file, 6438 ms in the song\n"
      "  mean difference: -9.646 ms\n"
      "  end: 6457.586 ms in the MIDI file (its end of track), 6438 ms in the song: -19.586 ms\n"
      "  verdict: " +
      verdict + "\n";
  EXPECT_EQ(failed.err.substr(0, report.size()), report);
  EXPECT_TRUE(std::regex_match(failed.err.substr(std::min(report.size(), failed.err.size())),
                               std::regex("make: \\*\\*\\* \\[[^\\n]*/Makefile:[0-9]+: "
                                          "out/CAVE_2.timing\\] Error 1\\n"
                                          "make: \\*\\*\\* Deleting file 'out/CAVE_2.timing'\\n")))
      << failed.err;
  EXPECT_FALSE(fs::exists(out() / "CAVE_2.timing"));
  EXPECT_FALSE(fs::exists(out() / "songs.bin"));
  EXPECT_TRUE(fs::exists(out() / "BOSS.timing"));

  // A tolerance wider than the drift, passed on to sngdump, lets it through.
  const ProcessResult tolerated = make({"-j4", "MIDIPREP_OPTS_cave_2=--keep-time", "TOLERANCE=20"});
  EXPECT_EQ(tolerated.status, 0) << tolerated.err;
  EXPECT_TRUE(fs::exists(out() / "songs.bin"));
}

// Builds that need no real songs: the names refused, the banks' size, and
// where the tools are found.
class SmallBuild : public SongsBuild {
 protected:
  void SetUp() override {
    const std::string missing = missingProgram(kBuildPrograms);
    if (!missing.empty()) GTEST_SKIP() << missing;
    fs::create_directories(music());
  }
};

struct NameCase {
  std::string caseName;
  std::vector<std::string> files;
  std::string refusal;
};

class RefusedNames : public SmallBuild, public ::testing::WithParamInterface<NameCase> {};

TEST_P(RefusedNames, BeforeAnythingRuns) {
  for (const std::string& file : GetParam().files) writeFile(music() / file, "not read");
  const ProcessResult refused = make({});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.out, "");
  EXPECT_TRUE(std::regex_match(
      refused.err, std::regex("[^\\n]*/Makefile:[0-9]+: \\*\\*\\* ([^\\n]*)\\.  Stop\\.\\n")))
      << refused.err;
  EXPECT_NE(refused.err.find("*** " + GetParam().refusal + ".  Stop.\n"), std::string::npos)
      << refused.err;
  EXPECT_FALSE(fs::exists(out()));
}

INSTANTIATE_TEST_SUITE_P(
    GameBuild, RefusedNames,
    ::testing::Values(
        NameCase{"BlankDashAndNonAscii",
                 {"boss theme.mid", "caf\xc3\xa9.mid", "ok.mid", "title-2.MID"},
                 "song files whose names are not assembler symbols (letters, digits and "
                 "underscores): 'boss theme.mid' 'caf\xc3\xa9.mid' 'title-2.MID'"},
        NameCase{"NamesDifferingInCase",
                 {"Boss.mid", "boss.MID", "title.mid", "title.midi", "cave.mid"},
                 "song files that would get the same label: song_BOSS from 'Boss.mid' "
                 "'boss.MID'; song_TITLE from 'title.mid' 'title.midi'"}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return info.param.caseName; });

TEST_F(SmallBuild, RefusesASongLargerThanABankAndPlacesItInAHiromBank) {
  // 6000 notes of two records of three bytes: more than 32 KiB.
  writeFile(music() / "big.mid", longMelody(6000));
  writeFile(music() / "jingle.mid", longMelody(8));
  const ProcessResult refused = make({"-j4"});
  EXPECT_EQ(refused.status, 2);
  const long size = static_cast<long>(dbBytes(out() / "BIG.SNG").size());
  ASSERT_GT(size, 32768);
  EXPECT_TRUE(refused.err.starts_with("song BIG: " + std::to_string(size) +
                                      " bytes, more than a bank holds (32768 bytes; "
                                      "MAPPING=hirom gives banks of 65536)\n"))
      << refused.err;
  for (const char* file : {"songs.bin", "songs.map", "songs.lbl", "songs.inc", "songs.cfg"}) {
    EXPECT_FALSE(fs::exists(out() / file)) << file;
  }

  // HiROM banks of 64 KiB from $0000, the first of them the console's $C4.
  const ProcessResult placed = make({"MAPPING=hirom", "FIRST_BANK=0xC4"});
  ASSERT_EQ(placed.status, 0) << placed.out << placed.err;
  EXPECT_NE(placed.out.find("\nplace    out/songs.cfg: 1 hirom bank of 65536 bytes\n"),
            std::string::npos)
      << placed.out;
  const std::map<std::string, long> address = labelsOf(out() / "songs.lbl");
  const std::string jingle = dbBytes(out() / "JINGLE.SNG");
  const std::map<std::string, long> expected = {
      {"song_BIG", 0xC40000},
      {"song_BIG_end", 0xC40000 + size},
      {"song_JINGLE", 0xC40000 + size},
      {"song_JINGLE_end", 0xC40000 + size + static_cast<long>(jingle.size())}};
  EXPECT_EQ(address, expected);
  const std::string image = readFile(out() / "songs.bin");
  EXPECT_EQ(image.size(), 65536u);
  EXPECT_EQ(image.substr(0, static_cast<std::size_t>(size)), dbBytes(out() / "BIG.SNG"));
  EXPECT_EQ(image.substr(static_cast<std::size_t>(size), jingle.size()), jingle);
}

TEST_F(SmallBuild, FitsByDefaultAndAFailedPreparationLeavesNoImage) {
  // Eight notes at once: fitted into seven by default, refused without the
  // fit, which takes the image of the build before with it.
  writeFile(music() / "chord.mid", chord(8));
  const ProcessResult fitted = make({});
  ASSERT_EQ(fitted.status, 0) << fitted.out << fitted.err;
  EXPECT_NE(fitted.out.find("\nprepare  out/CHORD.MID: 14 note events, retimed to 3 ms units; "
                            "fit into 7 voices: peak 8 before, 7 after\n"),
            std::string::npos)
      << fitted.out;
  EXPECT_TRUE(fs::exists(out() / "songs.bin"));

  const ProcessResult refused = make({"MIDIPREP_OPTS=--retime"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.out, usingLines());
  const std::string report = readFile(out() / "CHORD.prep.txt");
  EXPECT_NE(report.find("midiprep: more than 7 notes sound at once; nothing written"),
            std::string::npos)
      << report;
  const std::string failed = "prepare  out/CHORD.MID failed:\n" + report;
  EXPECT_EQ(refused.err.substr(0, failed.size()), failed);
  EXPECT_TRUE(std::regex_match(refused.err.substr(std::min(failed.size(), refused.err.size())),
                               std::regex("make: \\*\\*\\* \\[[^\\n]*/Makefile:[0-9]+: "
                                          "out/CHORD.MID\\] Error 1\\n")))
      << refused.err;
  for (const char* file : {"songs.bin", "songs.map", "songs.lbl", "songs.inc"}) {
    EXPECT_FALSE(fs::exists(out() / file)) << file;
  }
}

TEST_F(SmallBuild, FindsEachToolOnThePathElseInTheBuildOfItsRepository) {
  // A copy of the repository's examples beside a build/ of the tools, and a
  // folder of the same tools to put on the PATH.
  const fs::path repo = dir_.path() / "repo";
  const fs::path tools = dir_.path() / "tools";
  for (const fs::path& dir : {repo / "examples", repo / "build", tools}) {
    fs::create_directories(dir);
  }
  for (const char* file : {"Makefile", "song_banks.sh"}) {
    fs::copy_file(fs::path(NOTEPACK_EXAMPLES) / file, repo / "examples" / file);
  }
  for (const char* binary : {NOTEPACK_BINARY, MIDIPREP_BINARY, SNGDUMP_BINARY}) {
    fs::create_symlink(binary, repo / "build" / fs::path(binary).filename());
    fs::create_symlink(binary, tools / fs::path(binary).filename());
  }
  writeFile(music() / "jingle.mid", longMelody(8));
  const std::string makefile = (repo / "examples" / "Makefile").string();
  const std::string system = "/usr/bin:/bin";
  if (std::system(("PATH=" + system + " command -v notepack >/dev/null").c_str()) == 0) {
    GTEST_SKIP() << "notepack is installed in " << system;
  }
  const std::string cc65 = "using    " + pathOf("ca65") + "\nusing    " + pathOf("ld65") + "\n";
  const auto usingTools = [&](const fs::path& dir) {
    return "using    " + (dir / "notepack").string() + "\nusing    " + (dir / "midiprep").string() +
           "\nusing    " + (dir / "sngdump").string() + "\n" + cc65;
  };

  const ProcessResult fromBuild = makeWith(makefile, system, {});
  EXPECT_EQ(fromBuild.status, 0) << fromBuild.err;
  EXPECT_TRUE(fromBuild.out.starts_with(usingTools(repo / "build") + "prepare  out/JINGLE.MID: "))
      << fromBuild.out;

  fs::remove_all(out());
  const ProcessResult fromPath = makeWith(makefile, tools.string() + ":" + system, {});
  EXPECT_EQ(fromPath.status, 0) << fromPath.err;
  EXPECT_TRUE(fromPath.out.starts_with(usingTools(tools) + "prepare  out/JINGLE.MID: "))
      << fromPath.out;

  fs::remove_all(repo / "build");
  const ProcessResult missing = makeWith(makefile, system, {});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.out, "");
  EXPECT_NE(missing.err.find("*** notepack is not on the PATH nor in " + (repo / "build").string() +
                             ": build the tools with the first Quick start line; name it with "
                             "NOTEPACK=path.  Stop.\n"),
            std::string::npos)
      << missing.err;
}

}  // namespace
}  // namespace notepack::testing
