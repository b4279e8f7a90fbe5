// How a run ends when the world around it stops it: every signal that ends
// a process by default and can be caught takes the run's temporary files
// with it, in all three tools, and the run still ends by that signal; a
// write past the limit of file size is a failed write with a message; and
// a song's name that is not UTF-8 still gives a picture that XML readers
// take.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "midi_build.hpp"
#include "process.hpp"

namespace notepack::testing {
namespace {

namespace fs = std::filesystem;

// Starts `program` in `dir` with its streams on /dev/null and no core file
// (some of the signals dump core by default); returns its process id.
pid_t start(const std::string& program, const std::vector<std::string>& args, const fs::path& dir) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> argv = argvOf(program, args);
    const struct rlimit noCore {};
    ::setrlimit(RLIMIT_CORE, &noCore);
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
    for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  return pid;
}

// Waits up to ten seconds for a name in `dir` that `names` does not hold:
// the temporary file of the run.
bool temporaryAppears(const fs::path& dir, const std::set<std::string>& names) {
  for (int i = 0; i < 1000; ++i) {
    if (namesIn(dir).size() > names.size()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A format 0 file longer than a block that the converter reads at once, so
// that it has opened its song file by the time it waits for more input.
std::string longSong() {
  Bytes notes;
  for (int i = 0; i < 10000; ++i) notes = join({notes, noteOn(0, 60), noteOff(24, 60)});
  return asText(smf0(96, {notes, endOfTrack()}));
}

struct Tool {
  std::string name;
  std::string program;
  std::vector<std::string> args;  // the input is the FIFO "in"
  std::string output;             // an older file of it is there
};

const std::vector<int> kSignals = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGPIPE, SIGALRM, SIGUSR1,
                                   SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR};

// Each tool waits for its input on a FIFO with its output's temporary file
// made; each signal then ends it by that signal with the older output as it
// was and nothing else left.
TEST(EndingSignal, TakesTheTemporaryFileWithItInEveryTool) {
  const std::vector<Tool> tools = {
      {"notepack", NOTEPACK_BINARY, {"in", "OUT.SNG"}, "OUT.SNG"},
      {"sngdump", SNGDUMP_BINARY, {"--svg", "out.svg", "in"}, "out.svg"},
      {"midiprep", MIDIPREP_BINARY, {"in", "out.mid"}, "out.mid"},
  };
  const std::string song = longSong();
  for (const Tool& tool : tools) {
    for (const int signal : kSignals) {
      TempDir dir;
      ASSERT_EQ(::mkfifo((dir.path() / "in").c_str(), 0600), 0);
      writeFile(dir.path() / tool.output, tool.name == "midiprep"
                                              ? asText(prepared0(96, {endOfTrack()}))
                                              : "<svg> an older output\n");
      const std::set<std::string> before = namesIn(dir.path());
      const std::string old = readFile(dir.path() / tool.output);
      const pid_t pid = start(tool.program, tool.args, dir.path());
      // The converter reads its input before it makes its song file: it is
      // given more than a block of the song, all but its end-of-track event,
      // and the FIFO stays open, so that it waits for the rest.
      int writer = -1;
      if (tool.name == "notepack") {
        writer = ::open((dir.path() / "in").c_str(), O_WRONLY);
        const std::size_t allButTheEnd = song.size() - asText(endOfTrack()).size();
        ASSERT_EQ(::write(writer, song.data(), allButTheEnd), static_cast<ssize_t>(allButTheEnd));
      }
      EXPECT_TRUE(temporaryAppears(dir.path(), before)) << tool.name << " " << signal;
      ::kill(pid, signal);
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      if (writer >= 0) ::close(writer);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal)
          << tool.name << " " << signal << ": " << status;
      EXPECT_EQ(namesIn(dir.path()), before) << tool.name << " " << signal;
      EXPECT_EQ(readFile(dir.path() / tool.output), old) << tool.name << " " << signal;
    }
  }
}

// Under `ulimit -f` the write fails with "File too large" and the tool says
// so with its failure status; the older output stays and no temporary file
// is left (the run used to die by SIGXFSZ, status 153, leaving one).
TEST(FileSizeLimit, IsAFailedWriteWithAMessageInEveryTool) {
  TempDir dir;
  writeFile(dir.path() / "LONG.MID", longSong());
  ASSERT_EQ(runProcess(NOTEPACK_BINARY, {"LONG.MID", "LONG.SNG"}, dir.path()).status, 0);
  writeFile(dir.path() / "OUT.SNG", "old song\n");
  writeFile(dir.path() / "out.svg", "<svg>old picture</svg>\n");
  const std::string oldPrepared = asText(prepared0(96, {endOfTrack()}));
  writeFile(dir.path() / "out.mid", oldPrepared);
  const auto limited = [&](const std::string& program, const std::string& args) {
    return runProcess("/bin/sh", {"-c", "ulimit -f 8; exec " + program + " " + args}, dir.path());
  };
  const std::set<std::string> names = namesIn(dir.path());
  const std::string song = readFile(dir.path() / "LONG.SNG");

  // The log goes through a pipe, which the limit does not touch.
  const ProcessResult converted =
      runProcess("/bin/bash",
                 {"-c", "ulimit -f 8; " + std::string(NOTEPACK_BINARY) +
                            " LONG.MID OUT.SNG | tail -n 2; exit ${PIPESTATUS[0]}"},
                 dir.path());
  EXPECT_EQ(converted.status, 3);
  EXPECT_EQ(converted.out, "Error: Cannot write output file\nOUT.SNG: File too large\n");
  EXPECT_EQ(readFile(dir.path() / "OUT.SNG"), "old song\n");

  const ProcessResult drawn = limited(SNGDUMP_BINARY, "--svg out.svg LONG.SNG");
  EXPECT_EQ(drawn.status, 2);
  EXPECT_EQ(drawn.err, "sngdump: cannot write out.svg: File too large\n");
  EXPECT_EQ(readFile(dir.path() / "out.svg"), "<svg>old picture</svg>\n");

  const ProcessResult prepared = limited(MIDIPREP_BINARY, "LONG.MID out.mid");
  EXPECT_EQ(prepared.status, 2);
  // Its report of the song comes first; the failure is the last line.
  const std::string failure = "midiprep: cannot write out.mid: File too large\n";
  ASSERT_GE(prepared.err.size(), failure.size());
  EXPECT_EQ(prepared.err.substr(prepared.err.size() - failure.size()), failure);
  EXPECT_EQ(readFile(dir.path() / "out.mid"), oldPrepared);

  EXPECT_EQ(namesIn(dir.path()), names);
  EXPECT_EQ(readFile(dir.path() / "LONG.SNG"), song);
}

// A song named in Latin-1: the picture's title has U+FFFD for the byte that
// is not UTF-8, and an XML reader takes the whole picture.
TEST(PictureOfASongNamedInLatin1, ParsesAsXml) {
  if (!haveCommand("xmllint")) GTEST_SKIP() << "xmllint (libxml2-utils) is not installed";
  TempDir dir;
  const std::string name = "caf\xE9.SNG";
  fs::copy_file(fs::path(NOTEPACK_FIXTURES) / "TUNE.SNG", dir.path() / name);
  const ProcessResult drawn = runProcess(SNGDUMP_BINARY, {"--svg", "p.svg", name}, dir.path());
  ASSERT_EQ(drawn.status, 0) << drawn.err;
  EXPECT_NE(readFile(dir.path() / "p.svg").find("caf\xEF\xBF\xBD.SNG"), std::string::npos);
  const ProcessResult parsed =
      runProcess("/usr/bin/env", {"xmllint", "--noout", "p.svg"}, dir.path());
  EXPECT_EQ(parsed.status, 0) << parsed.err;
  EXPECT_EQ(parsed.err, "");
}

}  // namespace
}  // namespace notepack::testing
