// End-to-end tests: the built notepack in a temp directory, with its whole
// log, error stream, exit status and song file compared with expected text.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "e2e_case.hpp"
#include "midi_build.hpp"
#include "process.hpp"

namespace notepack::testing {
namespace {

namespace fs = std::filesystem;

// A small valid track: a note of one quarter at the default tempo.
Bytes simpleTune(std::uint16_t division = 96) {
  // Both delta-times are fixed in ticks, so the length in quarters depends on `division`: 96 ticks
  // are one quarter at 96. Only the header changes for another value, which lets the division 0
  // cases reuse the same events.
  return smf0(division, {noteOn(0, 60), noteOff(96, 60), endOfTrack()});
}

// The velocities 100 and 64 are not given in simpleTune(); they come from noteOn and noteOff when
// no velocity is passed. The second delta is the 96 ticks between the two events, and the end of
// track follows the note-off at once.
const std::string kSimpleLog =
    "QUARTERNOTE DIVISION: 96\n"
    "delta     0- NOTE ON:  channel 0, note  60, velocity 100\n"
    "delta    96- NOTE OFF: channel 0, note  60, velocity 64\n"
    "delta     0- META: end track\n";
// The song bytes for the same two events. $90 and $80 are the MIDI status bytes for note-on and
// note-off on channel 0, and $3C is note 60. Neither the velocities nor the end of track show up
// here, so a change to those alters the log but not this line.
const std::string kSimpleData = "        DB   $00,$90,$3C,$80,$A6,$80,$3C\n";

// Each row reads: name, files put in the directory, arguments, exit status, standard output,
// standard error, and files checked afterwards, where std::nullopt means that the file must not
// exist. Messages show names in upper case while files are opened as typed, so a row may print
// MUSIC/TUNE.SNG and still look for music/TUNE.SNG.
std::vector<Case> cases() {
  // Kept as text because the rows use it both as file contents and as the expected contents of an
  // input that must come through a run unchanged.
  const std::string tune = asText(simpleTune());
  // Eight note-ons at the same moment with no note-off between them: seven are accepted and the
  // eighth stops the run. The seven make 21 song bytes at three each, but the expected file holds
  // only 16, five whole events and the first byte of the sixth. Data reaches the song in full rows
  // of 16, and a run stopped this way does not write the started row.
  const std::string eightNotes =
      asText(smf0(96, {noteOn(0, 60), noteOn(0, 62), noteOn(0, 64), noteOn(0, 65), noteOn(0, 67),
                       noteOn(0, 69), noteOn(0, 71), noteOn(0, 72), endOfTrack()}));
  // The last four bytes are the end-of-track event, a delta-time of 0 and then FF 2F 00. The track
  // length was computed before the cut, so the reader still expects more and meets the end of the
  // file just after the note-off.
  const std::string cut = tune.substr(0, tune.size() - 4);
  // Some rows depend on the order of checks. A third argument such as "/x" is reported as a
  // switch, while "c" is one parameter too many. A bad header fails before the division is logged,
  // and an output that is refused fails after it. With division 0, a first delta of 0 gives 0/0
  // and the Domain message, while a delta of 7 gives 7/0 and Divide by 0. Bad data found inside
  // the track leaves a song file with its head; errors found before the track leave none.
  return {
      {"usage", {}, {}, 3, kUsage, "", {}},
      {"not enough parameters", {}, {""}, 3, "Not enough parameters\n" + kUsage, "", {}},
      {"switch",
       {{"T.MID", tune}},
       {"T.MID", "-v"},
       3,
       "Unreconized command line switch!\n-V",
       "",
       {{"T.SNG", std::nullopt}}},
      {"switch after two names",
       {},
       {"a.mid", "b", "/x"},
       3,
       "Unreconized command line switch!\n/X",
       "",
       {}},
      {"too many", {}, {"a.mid", "b", "c"}, 3, "Too many command line parameters!\nC", "", {}},
      {"missing input",
       {},
       {"nope.mid"},
       3,
       "Error: Cannot open MIDI file\nNOPE.MID: No such file or directory\n",
       "",
       {{"NOPE.SNG", std::nullopt}}},
      {"simple tune",
       {{"T.MID", tune}},
       {"T.MID"},
       0,
       "file: T.MID -> T.SNG\n\n" + kSimpleLog,
       "",
       {{"T.SNG", songHead("T.MID", "T") + kSimpleData}, {"T.MID", tune}}},
      {"typed in lower case, stored in upper case",
       {{"TUNE.MID", tune}},
       {"tune.mid"},
       0,
       "file: TUNE.MID -> TUNE.SNG\n\n" + kSimpleLog,
       "",
       {{"TUNE.SNG", songHead("TUNE.MID", "TUNE") + kSimpleData}}},
      {"in a directory",
       {{"music/tune.mid", tune}},
       {"music/tune.mid"},
       0,
       "file: MUSIC/TUNE.MID -> MUSIC/TUNE.SNG\n\n" + kSimpleLog,
       "",
       {{"music/TUNE.SNG", songHead("MUSIC/TUNE.MID", "MUSIC/TUNE") + kSimpleData}}},
      {"a dot in a directory name",
       {{"proj.v2/tune.mid", tune}, {"PROJ.SNG", "another song\n"}},
       {"proj.v2/tune.mid"},
       0,
       "file: PROJ.V2/TUNE.MID -> PROJ.V2/TUNE.SNG\n\n" + kSimpleLog,
       "",
       {{"proj.v2/TUNE.SNG", songHead("PROJ.V2/TUNE.MID", "PROJ.V2/TUNE") + kSimpleData}}},
      {"the current directory named",
       {{"tune.mid", tune}},
       {"./tune.mid"},
       0,
       "file: ./TUNE.MID -> ./TUNE.SNG\n\n" + kSimpleLog,
       "",
       {{"TUNE.SNG", songHead("./TUNE.MID", "./TUNE") + kSimpleData}, {".SNG", std::nullopt}}},
      {"output named without an extension",
       {{"T.MID", tune}},
       {"T.MID", "out"},
       0,
       "file: T.MID -> OUT\n\n" + kSimpleLog,
       "",
       {{"out", songHead("T.MID", "T") + kSimpleData}, {"T.SNG", std::nullopt}}},
      {"existing song file replaced",
       {{"T.MID", tune}, {"T.SNG", std::string(5000, 'x')}},
       {"T.MID"},
       0,
       "file: T.MID -> T.SNG\n\n" + kSimpleLog,
       "",
       {{"T.SNG", songHead("T.MID", "T") + kSimpleData}}},
      {"empty file",
       {{"T.MID", ""}},
       {"T.MID"},
       3,
       "file: T.MID -> T.SNG\n\nError: Can't find MIDI header data!\n",
       "",
       {{"T.SNG", std::nullopt}}},
      {"short header id",
       {{"T.MID", "MTh"}},
       {"T.MID"},
       3,
       "file: T.MID -> T.SNG\n\nError: Can't find MIDI header data!\n",
       "",
       {}},
      {"wrong header id",
       {{"T.MID", "mthd" + tune.substr(4)}},
       {"T.MID"},
       3,
       "file: T.MID -> T.SNG\n\nError: Can't find MIDI header data!\n",
       "",
       {}},
      {"format 1",
       {{"T.MID", asText(join({header(1, 1, 96), track(endOfTrack())}))}},
       {"T.MID"},
       3,
       "file: T.MID -> T.SNG\n\nError: MIDI file is not format 0!\n",
       "",
       {{"T.SNG", std::nullopt}}},
      {"no tracks",
       {{"T.MID", asText(join({header(0, 0, 96), track(endOfTrack())}))}},
       {"T.MID"},
       3,
       "file: T.MID -> T.SNG\n\nError: MIDI file contains multiple tracks!\n",
       "",
       {}},
      {"two tracks",
       {{"T.MID", asText(join({header(0, 2, 96), track(endOfTrack())}))}},
       {"T.MID"},
       3,
       "file: T.MID -> T.SNG\n\nError: MIDI file contains multiple tracks!\n",
       "",
       {}},
      {"header longer than six bytes",
       {{"T.MID", asText(join({header(0, 1, 96, 8), {0, 0}, track(endOfTrack())}))}},
       {"T.MID"},
       3,
       "file: T.MID -> T.SNG\n\nQUARTERNOTE DIVISION: 96\nError: Can't find MIDI track data!\n",
       "",
       {{"T.SNG", std::nullopt}}},
      {"header cut short",
       {{"T.MID", tune.substr(0, 11)}},
       {"T.MID"},
       3,
       "file: T.MID -> T.SNG\n\nError: Unexpected end of MIDI file!\n",
       "",
       {}},
      {"track cut short",
       {{"T.MID", cut}},
       {"T.MID"},
       3,
       "file: T.MID -> T.SNG\n\n"
       "QUARTERNOTE DIVISION: 96\n"
       "delta     0- NOTE ON:  channel 0, note  60, velocity 100\n"
       "delta    96- NOTE OFF: channel 0, note  60, velocity 64\n"
       "Error: Unexpected end of MIDI file!\n",
       "",
       {{"T.SNG", songHead("T.MID", "T")}}},
      {"SMPTE division taken as ticks",
       {{"T.MID", asText(smf0(0xE728, {noteOn(0, 60), endOfTrack()}))}},
       {"T.MID"},
       0,
       "file: T.MID -> T.SNG\n\nQUARTERNOTE DIVISION: 59176\n"
       "delta     0- NOTE ON:  channel 0, note  60, velocity 100\n"
       "delta     0- META: end track\n",
       "",
       {{"T.SNG", songHead("T.MID", "T") + "        DB   $00,$90,$3C\n"}}},
      {"eight notes sounding",
       {{"T.MID", eightNotes}},
       {"T.MID"},
       3,
       "file: T.MID -> T.SNG\n\nQUARTERNOTE DIVISION: 96\n"
       "delta     0- NOTE ON:  channel 0, note  60, velocity 100\n"
       "delta     0- NOTE ON:  channel 0, note  62, velocity 100\n"
       "delta     0- NOTE ON:  channel 0, note  64, velocity 100\n"
       "delta     0- NOTE ON:  channel 0, note  65, velocity 100\n"
       "delta     0- NOTE ON:  channel 0, note  67, velocity 100\n"
       "delta     0- NOTE ON:  channel 0, note  69, velocity 100\n"
       "delta     0- NOTE ON:  channel 0, note  71, velocity 100\n"
       "delta     0- NOTE ON:  channel 0, note  72, velocity 100\n"
       "Exceeds SNES polyphonic limits!",
       "",
       {{"T.SNG",
         songHead("T.MID", "T") +
             "        DB   $00,$90,$3C,$00,$90,$3E,$00,$90,$40,$00,$90,$41,$00,$90,$43,$00\n"}}},
      {"division 0",
       {{"T.MID", asText(simpleTune(0))}},
       {"T.MID"},
       3,
       "file: T.MID -> T.SNG\n\nQUARTERNOTE DIVISION: 0\ndelta     0- ",
       "Floating point error: Domain.\nAbnormal program termination\n",
       {{"T.SNG", songHead("T.MID", "T")}}},
      {"division 0 after a delta-time",
       {{"T.MID", asText(smf0(0, {noteOn(7, 60), endOfTrack()}))}},
       {"T.MID"},
       3,
       "file: T.MID -> T.SNG\n\nQUARTERNOTE DIVISION: 0\ndelta     7- ",
       "Floating point error: Divide by 0.\nAbnormal program termination\n",
       {{"T.SNG", songHead("T.MID", "T")}}},
      {"output is the input",
       {{"a.mid", tune}},
       {"a.mid", "a.mid"},
       3,
       "file: A.MID -> A.MID\n\nQUARTERNOTE DIVISION: 96\n"
       "Cannot open output file\nA.MID: Same file as the input\n",
       "",
       {{"a.mid", tune}}},
      {"input named like its own song file",
       {{"TUNE.SNG", tune}},
       {"tune.sng"},
       3,
       "file: TUNE.SNG -> TUNE.SNG\n\nQUARTERNOTE DIVISION: 96\n"
       "Cannot open output file\nTUNE.SNG: Same file as the input\n",
       "",
       {{"TUNE.SNG", tune}}},
      {"output cannot be opened",
       {{"T.MID", tune}},
       {"T.MID", "nodir/x.sng"},
       3,
       "file: T.MID -> NODIR/X.SNG\n\nQUARTERNOTE DIVISION: 96\n"
       "Cannot open output file\nNODIR/X.SNG: No such file or directory\n",
       "",
       {}},
      {"output cannot be written",
       {{"T.MID", tune}},
       {"T.MID", "/dev/full"},
       3,
       "file: T.MID -> /DEV/FULL\n\n" + kSimpleLog +
           "Error: Cannot write output file\n/DEV/FULL: No space left on device\n",
       "",
       {}},
  };
}

// Adds no state of its own: each case runs in the same way, so all that differs between them is in
// the Case row.
class NotepackRun : public ::testing::TestWithParam<Case> {};

TEST_P(NotepackRun, GivesTheWholeExpectedOutput) {
  checkCase(GetParam());
}

// The row names contain spaces, which GoogleTest does not take in test names, so caseName supplies
// the name of each instance.
INSTANTIATE_TEST_SUITE_P(Cases, NotepackRun, ::testing::ValuesIn(cases()), caseName);

// The worked example and the shipped example, against their expected files.
TEST(NotepackGolden, ConvertsTheFixturesExactly) {
  // The inputs come from two directories, but the expected log and song of both are read from the
  // fixtures directory. A change to the shipped example therefore needs new THEME.log and
  // THEME.SNG files there.
  const std::pair<fs::path, std::string> goldens[] = {
      {fs::path(NOTEPACK_FIXTURES) / "TUNE.MID", "TUNE"},
      {fs::path(NOTEPACK_EXAMPLES) / "THEME.MID", "THEME"},
  };
  for (const auto& [midi, base] : goldens) {
    // A new directory for each round, so the second conversion cannot meet files of the first.
    TempDir dir;
    // The copy is run by its bare name because the log and the song head quote the name as given;
    // a full path would make them differ from machine to machine.
    fs::copy_file(midi, dir.path() / (base + ".MID"));
    const ProcessResult result = runProcess(NOTEPACK_BINARY, {base + ".MID"}, dir.path());
    EXPECT_EQ(result.status, 0) << base;
    EXPECT_EQ(result.out, readFile(fs::path(NOTEPACK_FIXTURES) / (base + ".log"))) << base;
    EXPECT_EQ(result.err, "") << base;
    EXPECT_EQ(readFile(dir.path() / (base + ".SNG")),
              readFile(fs::path(NOTEPACK_FIXTURES) / (base + ".SNG")))
        << base;
  }
}

// A leading slash also marks a switch, as the "/x" row in cases() shows, so an absolute path has
// to be told apart from one.
TEST(NotepackFiles, AnAbsolutePathIsANameNotASwitch) {
  TempDir dir;
  writeFile(dir.path() / "tune.mid", asText(simpleTune()));
  std::string upper = (dir.path() / "tune.mid").string();
  // std::toupper is undefined for negative values other than EOF, hence the cast to unsigned char
  // first. The whole path is raised, since the program shows directories in upper case too.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // Cuts at the first dot in the whole path, which is the dot of the extension only while the
  // temporary directory's own path contains none.
  const std::string upperBase = upper.substr(0, upper.find('.'));
  const ProcessResult result =
      runProcess(NOTEPACK_BINARY, {(dir.path() / "tune.mid").string()}, dir.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "file: " + upper + " -> " + upperBase + ".SNG\n\n" + kSimpleLog);
  // The song lands next to the input, in the directory as it was typed, although its head quotes
  // the path in upper case.
  EXPECT_EQ(readFile(dir.path() / "TUNE.SNG"), songHead(upper, upperBase) + kSimpleData);
}

// The names differ here, so comparing names would not find the clash; the program has to see that
// both lead to one file.
TEST(NotepackFiles, RefusesAnOutputLinkedToTheInput) {
  TempDir dir;
  const std::string tune = asText(simpleTune());
  writeFile(dir.path() / "T.MID", tune);
  // The target is relative and is resolved from the directory that holds the link, so it reaches
  // T.MID whatever the current directory is.
  fs::create_symlink("T.MID", dir.path() / "link.sng");
  fs::create_hard_link(dir.path() / "T.MID", dir.path() / "hard.sng");
  for (const std::string out : {"link.sng", "hard.sng"}) {
    const ProcessResult result = runProcess(NOTEPACK_BINARY, {"T.MID", out}, dir.path());
    EXPECT_EQ(result.status, 3);
    std::string shown = out;
    for (char& ch : shown) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(result.out, "file: T.MID -> " + shown + "\n\nQUARTERNOTE DIVISION: 96\n" +
                              "Cannot open output file\n" + shown + ": Same file as the input\n");
    // The refusal must come before anything is written: through either link, a truncated output
    // would be the input itself.
    EXPECT_EQ(readFile(dir.path() / "T.MID"), tune);
  }
}

TEST(NotepackFiles, RefusesADirectoryAsInput) {
  TempDir dir;
  fs::create_directory(dir.path() / "songs");
  const ProcessResult result = runProcess(NOTEPACK_BINARY, {"songs"}, dir.path());
  EXPECT_EQ(result.status, 3);
  // The message stands alone, without the "file:" line, so the directory is turned down before the
  // conversion is announced. On Linux a directory can be opened for reading and only the read
  // fails, so a successful open is not enough to accept an input.
  EXPECT_EQ(result.out, "Error: Cannot open MIDI file\nSONGS: Is a directory\n");
  EXPECT_FALSE(fs::exists(dir.path() / "SONGS.SNG"));
}

// Starts notepack in `dir` with standard output on `out` and standard input
// empty, the largest file it may write `fileLimit` bytes; the caller waits
// for it.
pid_t startNotepack(const std::vector<std::string>& args, const fs::path& dir, int out,
                    rlim_t fileLimit = RLIM_INFINITY) {
  // The child sets up its own descriptors, signals and limits between fork and execv, so none of
  // this touches the test process or later runs.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // execv takes pointers to non-const char but does not change the strings, which is why the
    // casts are allowed. The pointers refer to `args`, which stays alive in the child's copy of
    // memory until the exec.
    std::vector<char*> argv{const_cast<char*>(NOTEPACK_BINARY)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const int in = ::open("/dev/null", O_RDONLY);
    // _exit leaves without running the exit handlers or flushing the stdio buffers copied from the
    // test process. Status 127 is none that the tests expect, so a failed start shows up as a
    // failed check.
    if (in < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::signal(SIGPIPE, SIG_DFL);
    // Past the limit a write fails as on a full disk, once the signal that
    // would end the process is ignored.
    ::signal(SIGXFSZ, SIG_IGN);
    // Soft and hard limit are set alike. The limit counts for regular files only, so a log sent to
    // a pipe or to /dev/null still gets through whole.
    const rlimit limit{fileLimit, fileLimit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(127);
    ::execv(NOTEPACK_BINARY, argv.data());
    ::_exit(127);
  }
  // Only the parent gets here, as the child ends in execv or _exit. The pid must go to waitFor
  // once, or the child stays behind as a zombie.
  return pid;
}

// Returns the raw wait status, not an exit code: callers take it apart with endedBy or with
// WIFEXITED and WEXITSTATUS. Blocks until the process has ended.
int waitFor(pid_t pid) {
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  return status;
}

// WTERMSIG has a meaning only after WIFSIGNALED is true, so the order of the two tests matters.
bool endedBy(int status, int signal) {
  return WIFSIGNALED(status) && WTERMSIG(status) == signal;
}

// Note-ons and note-offs of one note, far more log than one output block.
Bytes longTrack(int pairs) {
  // Each note is released before the next one starts, so one note sounds at most and the track can
  // grow to any length without meeting the polyphony limit. A pair takes 8 bytes: delta-time,
  // status, note and velocity, twice.
  Bytes events;
  for (int i = 0; i < pairs; ++i) {
    const Bytes on = noteOn(0, 60);
    const Bytes off = noteOff(0, 60);
    events.insert(events.end(), on.begin(), on.end());
    events.insert(events.end(), off.begin(), off.end());
  }
  // Holds no end of track: one caller adds it, and the other leaves it out so that the track stays
  // open.
  return events;
}

TEST(NotepackReplacement, AReaderOfTheLogGoneLeavesTheSongFileAsItWas) {
  // 12000 log lines are some 680 KB: the first block of the log meets the
  // closed pipe long before the song is complete.
  const Bytes events = longTrack(6000);
  const Bytes end = endOfTrack();
  const std::string midi = asText(join({header(0, 1, 96), track(join({events, end}))}));
  // Both rounds matter: with an old song the run must not harm it, and without one it must not
  // leave a partial file under the final name.
  for (const bool oldSong : {true, false}) {
    TempDir dir;
    writeFile(dir.path() / "B.MID", midi);
    if (oldSong) writeFile(dir.path() / "B.SNG", "old song\n");
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    ::close(pipeEnds[0]);
    // The read end was closed before the fork on purpose. A child that inherited it would count as
    // a reader of its own pipe, and its writes would fill the pipe and block instead of raising
    // SIGPIPE.
    const pid_t pid = startNotepack({"B.MID"}, dir.path(), pipeEnds[1]);
    ::close(pipeEnds[1]);
    EXPECT_TRUE(endedBy(waitFor(pid), SIGPIPE)) << oldSong;
    if (oldSong) {
      EXPECT_EQ(readFile(dir.path() / "B.SNG"), "old song\n");
      // The exact set of names also rules out a temporary file left in the directory.
      EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"B.MID", "B.SNG"}));
    } else {
      EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"B.MID"});
    }
  }
}

TEST(NotepackReplacement, ASignalMidRunLeavesTheSongFileAsItWas) {
  // The input is a pipe that holds more than one read block and then waits:
  // the run has its temporary song file and is inside the track when the
  // signal comes.
  const Bytes events = longTrack(10000);
  // The track chunk is put together by hand so that its length can promise more than is sent.
  // 0x00FFFFFF is 16777215 bytes against 80000 bytes of events, so after the last event the
  // program waits for input rather than finishing.
  Bytes midi = header(0, 1, 96);
  appendText(midi, "MTrk");
  appendBig(midi, 0x00FFFFFF, 4);
  midi.insert(midi.end(), events.begin(), events.end());
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    TempDir dir;
    const fs::path input = dir.path() / "T.MID";
    ASSERT_EQ(::mkfifo(input.c_str(), 0600), 0);
    writeFile(dir.path() / "T.SNG", "old song\n");
    const int log = ::open("/dev/null", O_WRONLY);
    // The run has to start before the pipe is opened below: opening a FIFO for writing blocks
    // until some process opens it for reading.
    const pid_t pid = startNotepack({"T.MID"}, dir.path(), log);
    ::close(log);
    const int writer = ::open(input.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    // The 80000 bytes of events are more than the 65536 that a Linux pipe holds by default, so
    // this blocking write returns only after the program has read a good part of the track.
    ASSERT_EQ(::write(writer, midi.data(), midi.size()), static_cast<ssize_t>(midi.size()));
    // The temporary file shows that the song file is open.
    for (int tries = 0; tries < 1000 && namesIn(dir.path()).size() < 3; ++tries) {
      // Polls for up to 1000 times 10 ms, about ten seconds, until a third name joins T.MID and
      // T.SNG.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(namesIn(dir.path()).size(), 3u) << signal;
    ::kill(pid, signal);
    // The process must be seen to die from the signal itself, not to exit with a code, even though
    // its temporary file is gone. The writer stays open until then, since closing it would end the
    // input and let the run fail as a file cut short.
    EXPECT_TRUE(endedBy(waitFor(pid), signal)) << signal;
    ::close(writer);
    EXPECT_EQ(readFile(dir.path() / "T.SNG"), "old song\n") << signal;
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"T.MID", "T.SNG"})) << signal;
  }
}

// The failure comes from the file size limit of startNotepack: with SIGXFSZ ignored, a write past
// 64 bytes returns an error that the program has to report.
TEST(NotepackReplacement, ASongFileThatCannotBeWrittenWholeLeavesTheOldOne) {
  for (const bool oldSong : {true, false}) {
    TempDir dir;
    writeFile(dir.path() / "T.MID", asText(simpleTune()));
    if (oldSong) writeFile(dir.path() / "T.SNG", "old song\n");
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    // The song is 106 bytes.
    const pid_t pid = startNotepack({"T.MID"}, dir.path(), pipeEnds[1], 64);
    ::close(pipeEnds[1]);
    std::string log;
    char block[4096];
    // Reads until every write end is closed. The parent has closed its own copy above, so the end
    // comes when the child exits; with that copy open, this loop would never finish.
    for (ssize_t got; (got = ::read(pipeEnds[0], block, sizeof block)) > 0;) {
      log.append(block, static_cast<std::size_t>(got));
    }
    ::close(pipeEnds[0]);
    const int status = waitFor(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
    // The log is complete down to the end of track before the error, so the failed write is
    // reported after the conversion and not in the middle of it.
    EXPECT_EQ(log, "file: T.MID -> T.SNG\n\n" + kSimpleLog +
                       "Error: Cannot write output file\nT.SNG: File too large\n");
    if (oldSong) {
      EXPECT_EQ(readFile(dir.path() / "T.SNG"), "old song\n");
      EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"T.MID", "T.SNG"}));
    } else {
      EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"T.MID"});
    }
  }
}

mode_t permissionsOf(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  // The mask keeps the permission bits with set-user-ID, set-group-ID and sticky, and drops the
  // file type, so the result compares directly with values such as 0604.
  return status.st_mode & 07777;
}

TEST(NotepackReplacement, ASongFileKeepsItsPermissionsAndANewOneFollowsTheUmask) {
  TempDir dir;
  writeFile(dir.path() / "T.MID", asText(simpleTune()));
  writeFile(dir.path() / "OLD.SNG", "old song\n");
  ::chmod((dir.path() / "OLD.SNG").c_str(), 0604);
  // The umask belongs to the whole process and is inherited by the programs started here, so it is
  // put back right after the two runs. A new file asked for with 0666 becomes 0640 under 027. The
  // old file's 0604 lets others read, which this umask would take away, so the two results cannot
  // be confused.
  const mode_t before = ::umask(027);
  const ProcessResult replaced = runProcess(NOTEPACK_BINARY, {"T.MID", "OLD.SNG"}, dir.path());
  const ProcessResult made = runProcess(NOTEPACK_BINARY, {"T.MID", "NEW.SNG"}, dir.path());
  ::umask(before);
  EXPECT_EQ(replaced.status, 0);
  EXPECT_EQ(made.status, 0);
  EXPECT_EQ(readFile(dir.path() / "OLD.SNG"), songHead("T.MID", "T") + kSimpleData);
  EXPECT_EQ(readFile(dir.path() / "NEW.SNG"), songHead("T.MID", "T") + kSimpleData);
  EXPECT_EQ(permissionsOf(dir.path() / "OLD.SNG"), 0604u);
  EXPECT_EQ(permissionsOf(dir.path() / "NEW.SNG"), 0640u);
  EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"T.MID", "OLD.SNG", "NEW.SNG"}));
}

// A replacement that renamed a new file over the link would turn the link into a plain file and
// leave REAL.SNG old, so both the link and its target are checked.
TEST(NotepackReplacement, ALinkedSongFileIsReplacedWhereItLeads) {
  TempDir dir;
  writeFile(dir.path() / "T.MID", asText(simpleTune()));
  fs::create_directory(dir.path() / "songs");
  writeFile(dir.path() / "songs" / "REAL.SNG", "old song\n");
  fs::create_symlink("songs/REAL.SNG", dir.path() / "link.sng");
  // Another name of the old file keeps the old song.
  fs::create_hard_link(dir.path() / "songs" / "REAL.SNG", dir.path() / "songs" / "COPY.SNG");
  const ProcessResult result = runProcess(NOTEPACK_BINARY, {"T.MID", "link.sng"}, dir.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "file: T.MID -> LINK.SNG\n\n" + kSimpleLog);
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link.sng"));
  EXPECT_EQ(fs::read_symlink(dir.path() / "link.sng"), "songs/REAL.SNG");
  EXPECT_EQ(readFile(dir.path() / "songs" / "REAL.SNG"), songHead("T.MID", "T") + kSimpleData);
  EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"T.MID", "link.sng", "songs"}));
  // The hard link still shows the old bytes, which proves that REAL.SNG became a new file and was
  // not rewritten in place.
  EXPECT_EQ(readFile(dir.path() / "songs" / "COPY.SNG"), "old song\n");
  EXPECT_EQ(namesIn(dir.path() / "songs"), (std::set<std::string>{"REAL.SNG", "COPY.SNG"}));
}

TEST(NotepackReplacement, DevicesAndPipesAreWrittenInPlace) {
  TempDir dir;
  writeFile(dir.path() / "T.MID", asText(simpleTune()));
  const ProcessResult toNull = runProcess(NOTEPACK_BINARY, {"T.MID", "/dev/null"}, dir.path());
  EXPECT_EQ(toNull.status, 0);
  EXPECT_EQ(toNull.out, "file: T.MID -> /DEV/NULL\n\n" + kSimpleLog);
  // Putting a finished file in the place of the old one must not happen to a device: /dev/null
  // would become a regular file for the whole system.
  EXPECT_TRUE(fs::is_character_file("/dev/null"));

  const fs::path fifo = dir.path() / "pipe.sng";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int log = ::open("/dev/null", O_WRONLY);
  const pid_t pid = startNotepack({"T.MID", "pipe.sng"}, dir.path(), log);
  ::close(log);
  // Each side's open waits for the other, so the program must already be running when the reader
  // opens the pipe.
  const int reader = ::open(fifo.c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  std::string song;
  char block[4096];
  // Ends when the program closes the pipe. Reading comes before waitFor, as a writer facing a full
  // pipe would never exit.
  for (ssize_t got; (got = ::read(reader, block, sizeof block)) > 0;) {
    song.append(block, static_cast<std::size_t>(got));
  }
  ::close(reader);
  const int status = waitFor(pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(song, songHead("T.MID", "T") + kSimpleData);
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"T.MID", "pipe.sng"}));
}

}  // namespace
}  // namespace notepack::testing
