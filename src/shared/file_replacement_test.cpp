// Writing a file safely: the old file stays until the work is put in place,
// the replacement keeps what the old file had (permissions, the links that
// named it), what is no regular file is written in place, no input is ever
// replaced, and no temporary file outlives the work, not even when a signal
// ends the process; only names that the run made are ever removed.
#include "file_replacement.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "ending_signals.hpp"
#include "process.hpp"

namespace notepack {
namespace {

namespace fs = std::filesystem;
using testing::namesIn;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

void writeText(FileReplacement& replacement, const std::string& text) {
  ASSERT_GE(replacement.fd(), 0);
  ASSERT_EQ(::write(replacement.fd(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// Ends the work as the converter does: kept, it is finished and put in
// place; either way nothing of it is left open.
int finish(FileReplacement& replacement, bool keep) {
  int error = replacement.finish();
  if (error == 0 && keep) error = replacement.place();
  replacement.discard();
  return error;
}

mode_t permissionsOf(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

TEST(TemporaryPattern, StandsBesideTheTargetWithinTheLongestName) {
  EXPECT_EQ(temporaryPattern("out.svg", "."), ".out.svg.XXXXXX");
  EXPECT_EQ(temporaryPattern("/a/b/out.svg", "."), "/a/b/.out.svg.XXXXXX");
  EXPECT_EQ(temporaryPattern("songs/T.SNG", ""), "songs/T.SNG.XXXXXX");
  const std::string longest(kLongestName, 'n');
  const std::string pattern = temporaryPattern("dir/" + longest, ".");
  EXPECT_EQ(pattern, "dir/." + std::string(kLongestName - 8, 'n') + ".XXXXXX");
  EXPECT_EQ(pattern.size() - 4, kLongestName);
}

TEST(FileReplacement, TheOldFileStaysUntilTheWorkIsKept) {
  for (const bool keep : {true, false}) {
    TempDir dir;
    const fs::path target = dir.path() / "T.SNG";
    writeFile(target, "old song\n");
    FileReplacement replacement;
    ASSERT_EQ(replacement.open(target.string()), 0);
    writeText(replacement, "new song\n");
    // The work so far is in a second file; the old one is whole.
    EXPECT_EQ(namesIn(dir.path()).size(), 2u);
    EXPECT_EQ(readFile(target), "old song\n");
    EXPECT_EQ(finish(replacement, keep), 0);
    EXPECT_EQ(readFile(target), keep ? "new song\n" : "old song\n") << keep;
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"T.SNG"}) << keep;
  }
}

TEST(FileReplacement, WorkNotFinishedIsDiscarded) {
  TempDir dir;
  {
    FileReplacement replacement;
    ASSERT_EQ(replacement.open((dir.path() / "NEW.SNG").string()), 0);
    writeText(replacement, "half a song");
  }
  EXPECT_TRUE(namesIn(dir.path()).empty());
}

// The work is in plain sight beside its target, or hidden by a prefix; an
// open of a second file discards the first one's work.
TEST(FileReplacement, NamesItsWorkAfterTheTarget) {
  TempDir dir;
  const std::string target = (dir.path() / "T.SNG").string();
  for (const std::string_view prefix : {"", "."}) {
    FileReplacement replacement;
    ASSERT_EQ(replacement.open(target, {}, {.prefix = prefix}), 0) << prefix;
    EXPECT_TRUE(replacement.replaces());
    const std::set<std::string> names = namesIn(dir.path());
    ASSERT_EQ(names.size(), 1u);
    const std::string name = *names.begin();
    EXPECT_EQ(name.substr(0, name.size() - 6), std::string(prefix) + "T.SNG.") << name;
    ASSERT_EQ(replacement.open((dir.path() / "U.SNG").string()), 0);
    EXPECT_EQ(namesIn(dir.path()).size(), 1u);
    EXPECT_NE(*namesIn(dir.path()).begin(), name);
  }
  EXPECT_TRUE(namesIn(dir.path()).empty());
}

// Another run's temporary of the same pattern, left by SIGKILL, stays: a
// run removes only what it made.
TEST(FileReplacement, LeavesAnotherRunsTemporaryAlone) {
  TempDir dir;
  writeFile(dir.path() / ".out.txt.AbC123", "another run's");
  {
    FileReplacement replacement;
    ASSERT_EQ(replacement.open((dir.path() / "out.txt").string(), {}, {.prefix = "."}), 0);
    writeText(replacement, "unfinished");
  }
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{".out.txt.AbC123"});
  EXPECT_EQ(readFile(dir.path() / ".out.txt.AbC123"), "another run's");
}

TEST(FileReplacement, KeepsTheOldPermissionsAndGivesNewFilesTheUmasks) {
  TempDir dir;
  const fs::path old = dir.path() / "OLD.SNG";
  writeFile(old, "old");
  ::chmod(old.c_str(), 0604);
  // Permissions that the umask would cut, were they only given at creation.
  const fs::path open = dir.path() / "OPEN.SNG";
  writeFile(open, "old");
  ::chmod(open.c_str(), 0666);
  struct Case {
    fs::path path;
    mode_t umask;
    mode_t expected;
  };
  const Case cases[] = {
      {old, 022, 0604},
      {open, 077, 0666},
      {dir.path() / "A.SNG", 022, 0644},
      {dir.path() / "B.SNG", 027, 0640},
      {dir.path() / "C.SNG", 0, 0666},
  };
  for (const Case& c : cases) {
    const mode_t before = ::umask(c.umask);
    FileReplacement replacement;
    const int opened = replacement.open(c.path.string());
    ::umask(before);
    ASSERT_EQ(opened, 0) << c.path;
    writeText(replacement, "song");
    ASSERT_EQ(finish(replacement, true), 0);
    EXPECT_EQ(permissionsOf(c.path), c.expected) << c.path;
    EXPECT_EQ(readFile(c.path), "song");
  }
}

TEST(FileReplacement, ReplacesWhatALinkLeadsToAndKeepsTheLink) {
  TempDir dir;
  fs::create_directories(dir.path() / "songs" / "old");
  writeFile(dir.path() / "songs" / "old" / "REAL.SNG", "old");
  // A relative link to a relative link in another directory, and a link to
  // a file that does not exist yet.
  fs::create_symlink("old/REAL.SNG", dir.path() / "songs" / "inner.sng");
  fs::create_symlink("songs/inner.sng", dir.path() / "outer.sng");
  fs::create_symlink("songs/NEW.SNG", dir.path() / "dangling.sng");
  for (const std::string link : {"outer.sng", "dangling.sng"}) {
    FileReplacement replacement;
    ASSERT_EQ(replacement.open((dir.path() / link).string()), 0) << link;
    writeText(replacement, "new " + link);
    ASSERT_EQ(finish(replacement, true), 0) << link;
    EXPECT_TRUE(fs::is_symlink(dir.path() / link)) << link;
    EXPECT_EQ(readFile(dir.path() / link), "new " + link);
  }
  EXPECT_TRUE(fs::is_symlink(dir.path() / "songs" / "inner.sng"));
  EXPECT_EQ(readFile(dir.path() / "songs" / "old" / "REAL.SNG"), "new outer.sng");
  EXPECT_EQ(readFile(dir.path() / "songs" / "NEW.SNG"), "new dangling.sng");
  EXPECT_EQ(namesIn(dir.path() / "songs"), (std::set<std::string>{"old", "inner.sng", "NEW.SNG"}));
  EXPECT_EQ(namesIn(dir.path() / "songs" / "old"), std::set<std::string>{"REAL.SNG"});
}

TEST(FileReplacement, WritesWhatIsNoRegularFileInPlace) {
  TempDir dir;
  const fs::path fifo = dir.path() / "pipe.sng";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A reader first, so that opening the pipe for writing does not wait.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  for (const std::string& path : {fifo.string(), std::string("/dev/null")}) {
    FileReplacement replacement;
    ASSERT_EQ(replacement.open(path), 0) << path;
    writeText(replacement, "through");
    EXPECT_EQ(finish(replacement, true), 0) << path;
  }
  char got[16] = {};
  EXPECT_EQ(::read(reader, got, sizeof got), 7);
  EXPECT_EQ(std::string(got), "through");
  ::close(reader);
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"pipe.sng"});
}

// The links under /proc, as /dev/stdout leads to them: lstat gives each the
// size 64 whatever its text, and one to a pipe holds no name of a file.
TEST(FileReplacement, FollowsTheLinksOfProcWhateverTheyHold) {
  TempDir dir;
  const fs::path deep = dir.path() / std::string(100, 'd') / std::string(100, 'e');
  fs::create_directories(deep);
  writeFile(deep / "OUT.SNG", "old");
  const int file = ::open((deep / "OUT.SNG").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(file, 0);
  int pipeEnds[2] = {-1, -1};
  ASSERT_EQ(::pipe(pipeEnds), 0);
  for (const int fd : {file, pipeEnds[1]}) {
    const std::string name = "/proc/self/fd/" + std::to_string(fd);
    FileReplacement replacement;
    ASSERT_EQ(replacement.open(name), 0) << name;
    EXPECT_EQ(replacement.replaces(), fd == file) << name;
    writeText(replacement, "new");
    EXPECT_EQ(finish(replacement, true), 0) << name;
  }
  ::close(file);
  ::close(pipeEnds[1]);
  char got[8] = {};
  EXPECT_EQ(::read(pipeEnds[0], got, sizeof got), 3);
  ::close(pipeEnds[0]);
  EXPECT_EQ(std::string(got), "new");
  EXPECT_EQ(readFile(deep / "OUT.SNG"), "new");
  EXPECT_EQ(namesIn(deep), std::set<std::string>{"OUT.SNG"});
}

TEST(FileReplacement, FailsAsOpeningTheFileWould) {
  TempDir dir;
  writeFile(dir.path() / "file", "x");
  fs::create_directory(dir.path() / "dir");
  fs::create_symlink("loop", dir.path() / "loop");
  const std::pair<std::string, int> cases[] = {
      {"nodir/X.SNG", ENOENT},
      {"file/X.SNG", ENOTDIR},
      {"dir", EISDIR},
      {"loop", ELOOP},
  };
  for (const auto& [name, error] : cases) {
    FileReplacement replacement;
    EXPECT_EQ(replacement.open((dir.path() / name).string()), error) << name;
    EXPECT_EQ(replacement.fd(), -1) << name;
  }
  EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"file", "dir", "loop"}));
}

TEST(FileReplacement, RefusesTheInputHoweverItIsNamed) {
  TempDir dir;
  const fs::path input = dir.path() / "IN.MID";
  writeFile(input, "input");
  fs::create_symlink("IN.MID", dir.path() / "link.sng");
  const FileId inputs[] = {*fileIdOf(input.string())};
  for (const fs::path& path : {input, dir.path() / "link.sng", dir.path() / "." / "IN.MID"}) {
    FileReplacement replacement;
    EXPECT_EQ(replacement.open(path.string(), inputs), FileReplacement::kSameAsInput) << path;
    EXPECT_EQ(replacement.fd(), -1) << path;
  }
  EXPECT_EQ(readFile(input), "input");
  EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"IN.MID", "link.sng"}));
  // Another file, and one not there yet, are written.
  writeFile(dir.path() / "OTHER.SNG", "old");
  for (const std::string name : {"OTHER.SNG", "NEW.SNG"}) {
    FileReplacement replacement;
    ASSERT_EQ(replacement.open((dir.path() / name).string(), inputs), 0) << name;
    writeText(replacement, "song");
    EXPECT_EQ(finish(replacement, true), 0) << name;
    EXPECT_EQ(readFile(dir.path() / name), "song") << name;
  }
}

// Of several inputs, the one that the output is; an input that is not
// there is none.
TEST(FileReplacement, SaysWhichInputTheOutputIs) {
  TempDir dir;
  for (const char* name : {"A.MID", "B.MID", "T.SNG"}) writeFile(dir.path() / name, name);
  const FileId inputs[] = {*fileIdOf((dir.path() / "A.MID").string()),
                           *fileIdOf((dir.path() / "B.MID").string())};
  const struct {
    const char* output;
    int result;
    std::size_t input;
  } cases[] = {{"A.MID", FileReplacement::kSameAsInput, 0},
               {"B.MID", FileReplacement::kSameAsInput, 1},
               {"T.SNG", 0, 0}};
  for (const auto& c : cases) {
    FileReplacement replacement;
    EXPECT_EQ(replacement.open((dir.path() / c.output).string(), inputs), c.result) << c.output;
    if (c.result == FileReplacement::kSameAsInput) {
      EXPECT_EQ(replacement.sameInput(), c.input) << c.output;
    }
  }
  EXPECT_EQ(fileIdOf((dir.path() / "none").string()), std::nullopt);
  EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"A.MID", "B.MID", "T.SNG"}));
}

TEST(FileReplacement, AnUnwritableFileIsRefusedNotReplaced) {
  TempDir dir;
  fs::permissions(dir.path(), fs::perms::all);
  const fs::path target = dir.path() / "T.SNG";
  writeFile(target, "old");
  ::chmod(target.c_str(), 0444);
  const int result = testing::asAnotherUser([&] {
    FileReplacement replacement;
    return replacement.open(target.string()) == EACCES ? 0 : 1;
  });
  if (result == -1) GTEST_SKIP() << "no user without root's rights to run as";
  EXPECT_EQ(result, 0);
  EXPECT_EQ(readFile(target), "old");
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"T.SNG"});
}

// A file of a group shared by its writers, replaced by one of them who may
// not give the new file the old owner: the group and the permissions stay,
// so the others may still write it.
TEST(FileReplacement, KeepsTheGroupOfAFileThatAMemberReplaces) {
  constexpr gid_t kShared = 4242;
  // Setting the scene, a file of root's in a group the member is in, takes
  // root's rights; the member is then another user.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root's rights to give the file to root";
  TempDir dir;
  fs::permissions(dir.path(), fs::perms::all);
  const fs::path target = dir.path() / "T.SNG";
  writeFile(target, "old");
  ASSERT_EQ(::chown(target.c_str(), 0, kShared), 0);
  ASSERT_EQ(::chmod(target.c_str(), 0664), 0);
  const int result = testing::asAnotherUser(
      [&] {
        FileReplacement replacement;
        if (replacement.open(target.string()) != 0) return 1;
        if (::write(replacement.fd(), "new", 3) != 3) return 2;
        return finish(replacement, true) == 0 ? 0 : 3;
      },
      {kShared});
  if (result == -1) GTEST_SKIP() << "no user without root's rights to run as";
  ASSERT_EQ(result, 0);
  struct stat status {};
  ASSERT_EQ(::stat(target.c_str(), &status), 0);
  EXPECT_EQ(status.st_gid, kShared);
  EXPECT_EQ(status.st_mode & 07777, 0664u);
  EXPECT_EQ(readFile(target), "new");
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"T.SNG"});
}

// Signals that reached the test's own handler, in the child that set it.
volatile std::sig_atomic_t signalsCounted = 0;
extern "C" void countSignal(int) {
  signalsCounted = signalsCounted + 1;
}

// Runs `body` in a child process and returns its wait status.
template <typename Body>
int inChild(Body body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    body();
    ::_exit(0);
  }
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  return status;
}

TEST(FileReplacement, ASignalRemovesTheWorkAndEndsTheProcessByItself) {
  for (const int signal : kEndingSignals) {
    TempDir dir;
    const fs::path target = dir.path() / "T.SNG";
    writeFile(target, "old song\n");
    const int status = inChild([&] {
      // Some of them dump core by default; no core file is wanted here.
      const struct rlimit noCore {};
      ::setrlimit(RLIMIT_CORE, &noCore);
      FileReplacement replacement;
      if (replacement.open(target.string()) != 0) ::_exit(10);
      if (::write(replacement.fd(), "half a song", 11) != 11) ::_exit(12);
      ::raise(signal);
      ::_exit(11);  // not reached: the signal ends the process
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal << ": " << status;
    EXPECT_EQ(readFile(target), "old song\n") << signal;
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"T.SNG"}) << signal;
  }
}

TEST(FileReplacement, AnIgnoredSignalStaysIgnoredAndHandlersGoWithTheWork) {
  TempDir dir;
  const fs::path target = dir.path() / "T.SNG";
  const int status = inChild([&] {
    std::signal(SIGPIPE, SIG_IGN);
    {
      FileReplacement replacement;
      if (replacement.open(target.string()) != 0) ::_exit(10);
      if (::write(replacement.fd(), "song", 4) != 4) ::_exit(11);
      ::raise(SIGPIPE);
      if (finish(replacement, true) != 0) ::_exit(12);
    }
    // Once the work is in place the default action is back.
    struct sigaction action {};
    sigaction(SIGTERM, nullptr, &action);
    if (action.sa_handler != SIG_DFL) ::_exit(13);
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(readFile(target), "song");
}

// A tool keeps the handlers to its end: they stay after the first output is
// in place, a second output is still removed by a signal, and a signal that
// comes once every output is in place ends the process by that signal and
// leaves the work where it is.
TEST(FileReplacement, HandlersKeptToExitStillCleanUpAndEndBySignal) {
  struct Case {
    const char* name;
    bool secondOpen;  // whether a second output is being written at the signal
    const char* expected;
  };
  const Case cases[] = {{"a second output half written", true, "first"},
                        {"every output in place", false, "second"}};
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path target = dir.path() / "T.SNG";
    const int status = inChild([&] {
      keepCleanupHandlersToExit();
      {
        FileReplacement first;
        if (first.open(target.string()) != 0) ::_exit(10);
        if (::write(first.fd(), "first", 5) != 5) ::_exit(11);
        if (finish(first, true) != 0) ::_exit(12);
      }
      struct sigaction action {};
      sigaction(SIGTERM, nullptr, &action);
      if (action.sa_handler == SIG_DFL) ::_exit(13);
      FileReplacement second;
      if (second.open(target.string()) != 0) ::_exit(14);
      if (::write(second.fd(), "second", 6) != 6) ::_exit(15);
      if (!c.secondOpen && finish(second, true) != 0) ::_exit(16);
      ::raise(SIGTERM);
      ::_exit(17);  // not reached: the signal ends the process
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << c.name << ": " << status;
    EXPECT_EQ(readFile(target), c.expected) << c.name;
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"T.SNG"}) << c.name;
  }
}

// The actions that whoever runs the work chose stay theirs while it is
// written and after: a signal set aside (SIGXFSZ, as every tool's main sets
// it) stays so, and one with a handler keeps it and is not taken over.
TEST(FileReplacement, LeavesTheCallersOwnActionsAlone) {
  TempDir dir;
  const fs::path target = dir.path() / "T.SNG";
  const int status = inChild([&] {
    ::signal(SIGXFSZ, SIG_DFL);
    keepFileSizeLimitAsError();
    ::signal(SIGUSR1, countSignal);
    const auto unchanged = [] {
      struct sigaction xfsz {};
      struct sigaction usr1 {};
      sigaction(SIGXFSZ, nullptr, &xfsz);
      sigaction(SIGUSR1, nullptr, &usr1);
      return xfsz.sa_handler == SIG_IGN && usr1.sa_handler == countSignal;
    };
    FileReplacement replacement;
    if (replacement.open(target.string()) != 0) ::_exit(10);
    if (!unchanged()) ::_exit(11);
    ::raise(SIGUSR1);
    if (signalsCounted != 1) ::_exit(12);
    if (finish(replacement, true) != 0) ::_exit(13);
    if (!unchanged()) ::_exit(14);
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(readFile(target), "");
}

}  // namespace
}  // namespace notepack
