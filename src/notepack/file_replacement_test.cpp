/*
 * Runs FileReplacement through open, write and finish in a fresh temporary directory and judges
 * each run by what is left there: the target's text, its permissions and the exact set of names,
 * so that a forgotten temporary file fails the test. Each replacement has a scope or loop body of
 * its own, because only one may be open at a time and the destructor must have run before the next
 * begins. Cases that raise signals run in a forked child, which reports through its wait status.
 */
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
#include <set>
#include <string>

#include "process.hpp"

namespace notepack {
namespace {

namespace fs = std::filesystem;
using testing::namesIn;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// The flush matters: without it the text could still sit in the stream's buffer, and a look at the
// old file before finish() would prove nothing. An ASSERT_ that fails returns from this helper
// only; the calling test goes on.
void writeText(FileReplacement& replacement, const std::string& text) {
  ASSERT_NE(replacement.file(), nullptr);
  ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), replacement.file()), text.size());
  ASSERT_EQ(std::fflush(replacement.file()), 0);
}

// Follows links, as stat does. The mask drops the file type, so a regular file's 0100604 becomes
// 0604, and keeps the set-id and sticky bits.
mode_t permissionsOf(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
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
    EXPECT_EQ(replacement.finish(keep), 0);
    EXPECT_EQ(readFile(target), keep ? "new song\n" : "old song\n") << keep;
    // The second name must be gone either way: renamed over the target when the work is kept,
    // removed when it is not.
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"T.SNG"}) << keep;
  }
}

TEST(FileReplacement, WorkNotFinishedIsDiscarded) {
  TempDir dir;
  {
    // The scope ends without finish(), so only the destructor can remove the temporary file.
    // NEW.SNG never existed, which is why the directory must be empty and not just without half a
    // song.
    FileReplacement replacement;
    ASSERT_EQ(replacement.open((dir.path() / "NEW.SNG").string()), 0);
    writeText(replacement, "half a song");
  }
  EXPECT_TRUE(namesIn(dir.path()).empty());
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
  // A file that exists keeps its mode whatever the umask is: 0666 stays 0666 under 077. A new one
  // gets 0666 less the bits of the umask, so 027 gives 0640.
  const Case cases[] = {
      {old, 022, 0604},
      {open, 077, 0666},
      {dir.path() / "A.SNG", 022, 0644},
      {dir.path() / "B.SNG", 027, 0640},
      {dir.path() / "C.SNG", 0, 0666},
  };
  for (const Case& c : cases) {
    // The umask belongs to the whole process, so it is put back before an assertion can leave the
    // test. finish() then runs under the old one, which shows that the umask in force at open()
    // decides the mode.
    const mode_t before = ::umask(c.umask);
    FileReplacement replacement;
    const int opened = replacement.open(c.path.string());
    ::umask(before);
    ASSERT_EQ(opened, 0) << c.path;
    writeText(replacement, "song");
    ASSERT_EQ(replacement.finish(true), 0);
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
  // Each relative target counts from the directory of its own link: outer.sng leads to
  // songs/inner.sng, whose old/REAL.SNG is then looked up inside songs.
  fs::create_symlink("songs/inner.sng", dir.path() / "outer.sng");
  fs::create_symlink("songs/NEW.SNG", dir.path() / "dangling.sng");
  for (const std::string link : {"outer.sng", "dangling.sng"}) {
    FileReplacement replacement;
    ASSERT_EQ(replacement.open((dir.path() / link).string()), 0) << link;
    writeText(replacement, "new " + link);
    ASSERT_EQ(replacement.finish(true), 0) << link;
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
  // The text is flushed into the pipe at once and fits in it, so the write does not wait for the
  // read further down.
  for (const std::string& path : {fifo.string(), std::string("/dev/null")}) {
    FileReplacement replacement;
    ASSERT_EQ(replacement.open(path), 0) << path;
    writeText(replacement, "through");
    EXPECT_EQ(replacement.finish(true), 0) << path;
  }
  char got[16] = {};
  // "through" has seven bytes, which stay in the pipe after its writer has closed because the
  // reader is still open. The zeroed array ends the string behind them.
  EXPECT_EQ(::read(reader, got, sizeof got), 7);
  EXPECT_EQ(std::string(got), "through");
  ::close(reader);
  // A rename over the path would have left a regular file here.
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"pipe.sng"});
}

TEST(FileReplacement, FailsAsOpeningTheFileWould) {
  TempDir dir;
  writeFile(dir.path() / "file", "x");
  fs::create_directory(dir.path() / "dir");
  fs::create_symlink("loop", dir.path() / "loop");
  // In turn: a missing directory, a regular file used as a directory, a directory itself, and a
  // link that leads to itself.
  const std::pair<std::string, int> cases[] = {
      {"nodir/X.SNG", ENOENT},
      {"file/X.SNG", ENOTDIR},
      {"dir", EISDIR},
      {"loop", ELOOP},
  };
  for (const auto& [name, error] : cases) {
    FileReplacement replacement;
    EXPECT_EQ(replacement.open((dir.path() / name).string()), error) << name;
    EXPECT_EQ(replacement.file(), nullptr) << name;
  }
  EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"file", "dir", "loop"}));
}

TEST(FileReplacement, RefusesTheInputHoweverItIsNamed) {
  TempDir dir;
  const fs::path input = dir.path() / "IN.MID";
  writeFile(input, "input");
  fs::create_symlink("IN.MID", dir.path() / "link.sng");
  // Three spellings of one file, the second through a link, so comparing the path texts would not
  // find them equal.
  for (const fs::path& path : {input, dir.path() / "link.sng", dir.path() / "." / "IN.MID"}) {
    FileReplacement replacement;
    EXPECT_EQ(replacement.open(path.string(), input.string()), FileReplacement::kSameAsInput)
        << path;
    EXPECT_EQ(replacement.file(), nullptr) << path;
  }
  EXPECT_EQ(readFile(input), "input");
  EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"IN.MID", "link.sng"}));
  // Another file, and one not there yet, are written.
  writeFile(dir.path() / "OTHER.SNG", "old");
  for (const std::string name : {"OTHER.SNG", "NEW.SNG"}) {
    FileReplacement replacement;
    ASSERT_EQ(replacement.open((dir.path() / name).string(), input.string()), 0) << name;
    writeText(replacement, "song");
    EXPECT_EQ(replacement.finish(true), 0) << name;
    EXPECT_EQ(readFile(dir.path() / name), "song") << name;
  }
}

TEST(FileReplacement, AnUnwritableFileIsRefusedNotReplaced) {
  TempDir dir;
  // Anyone may create and rename files in this directory, so a replacement would succeed; only the
  // mode 0444 of the target itself can give EACCES.
  fs::permissions(dir.path(), fs::perms::all);
  const fs::path target = dir.path() / "T.SNG";
  writeFile(target, "old");
  ::chmod(target.c_str(), 0444);
  const int result = testing::asAnotherUser([&] {
    FileReplacement replacement;
    return replacement.open(target.string()) == EACCES ? 0 : 1;
  });
  // The body itself returns 0 or 1, so -1 can only come from the helper. Root may write to a 0444
  // file, hence the need for another user.
  if (result == -1) GTEST_SKIP() << "no user without root's rights to run as";
  EXPECT_EQ(result, 0);
  EXPECT_EQ(readFile(target), "old");
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"T.SNG"});
}

// Runs `body` in a child process and returns its wait status.
template <typename Body>
int inChild(Body body) {
  // The child leaves by _exit, so it neither goes on with the remaining tests nor flushes stream
  // buffers copied from the parent. Failed assertions in it would be lost, so bodies report by
  // exit codes of their own.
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
      std::fputs("half a song", replacement.file());
      std::fflush(replacement.file());
      ::raise(signal);
      ::_exit(11);  // not reached: the signal ends the process
    });
    // No destructor runs when a signal ends a process, so the file can only have been removed
    // while the signal was handled. Exit codes 10 and 11 fail here, as the process must die of
    // that very signal.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal << ": " << status;
    EXPECT_EQ(readFile(target), "old song\n") << signal;
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"T.SNG"}) << signal;
  }
}

TEST(FileReplacement, AnIgnoredSignalStaysIgnoredAndHandlersGoWithTheWork) {
  TempDir dir;
  const fs::path target = dir.path() / "T.SNG";
  const int status = inChild([&] {
    // Must come before open(), which arms its handlers only for signals not ignored at that
    // moment. The raise below then has no effect and the work can still be kept.
    std::signal(SIGPIPE, SIG_IGN);
    {
      FileReplacement replacement;
      if (replacement.open(target.string()) != 0) ::_exit(10);
      std::fputs("song", replacement.file());
      ::raise(SIGPIPE);
      if (replacement.finish(true) != 0) ::_exit(12);
    }
    // Once the work is in place the default action is back.
    struct sigaction action {};
    // A null new action only asks for the current one.
    sigaction(SIGTERM, nullptr, &action);
    if (action.sa_handler != SIG_DFL) ::_exit(13);
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(readFile(target), "song");
}

}  // namespace
}  // namespace notepack
