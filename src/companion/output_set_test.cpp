// OutputSet and its files. Each output is replaced only by complete work,
// keeps what the replaced file had (permissions, the link that named it), is
// written in place when it is not a regular file, never is one of the
// inputs, and leaves no temporary file behind, not even when a signal ends
// the process. The outputs of a run are put in place together or not at
// all, two names of one file are refused as bad usage, and an output's check
// is asked only about a file that the output would replace.
#include "output_set.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "ending_signals.hpp"
#include "file_replacement.hpp"
#include "process.hpp"
#include "tool_cli.hpp"

namespace notepack::cli {
namespace {

namespace fs = std::filesystem;
using testing::namesIn;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// Follows symbolic links, as stat does. The mask 07777 drops the file type bits and keeps the
// permissions with setuid, setgid and sticky, so a result compares directly with a literal such as
// 0640. When stat fails, the failure is recorded and the zeroed struct gives 0.
mode_t modeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Tells a replaced file from one written in place: a rename puts another inode under the name,
// while writing through the old file keeps its inode.
ino_t inodeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_ino;
}

TEST(AtomicFile, ANewFileAppearsOnlyOnCommitWithTheUmasksPermissions) {
  TempDir dir;
  const fs::path path = dir.path() / "new.txt";
  // 0666 with the bits of 027 cleared gives the 0640 expected below; a temporary created with mode
  // 0600 and merely renamed would not pass. The umask belongs to the whole process, so it is put
  // back after the block for the tests that follow.
  const mode_t mask = ::umask(027);
  {
    AtomicFile file(path.string());
    EXPECT_TRUE(file.replaces());
    file.write("first ");
    file.write(std::string(100 * 1024, 'x'));  // more than one buffer
    EXPECT_FALSE(fs::exists(path));
    file.commit();
  }
  ::umask(mask);
  EXPECT_EQ(readFile(path), "first " + std::string(100 * 1024, 'x'));
  EXPECT_EQ(modeOf(path), 0640u);
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"new.txt"});
}

TEST(AtomicFile, AReplacedFileKeepsItsPermissionsAndIsNewOnlyWhenComplete) {
  TempDir dir;
  const fs::path path = dir.path() / "out.txt";
  writeFile(path, "old");
  // The common umask 022 would make a new file 0644, so finding 0604 afterwards shows that the
  // mode was carried over from the old file.
  fs::permissions(path, fs::perms(0604));
  const ino_t before = inodeOf(path);
  {
    AtomicFile file(path.string());
    file.write("new");
    EXPECT_EQ(readFile(path), "old");
    file.commit();
  }
  EXPECT_EQ(readFile(path), "new");
  EXPECT_EQ(modeOf(path), 0604u);
  // The old file still exists while the new one is being written, so the two cannot share an inode
  // number; an equal number here means the old file itself was overwritten.
  EXPECT_NE(inodeOf(path), before) << "written in place, not replaced";
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"out.txt"});
}

TEST(AtomicFile, WithoutCommitNothingChangesAndNothingIsLeft) {
  TempDir dir;
  writeFile(dir.path() / "old.txt", "old");
  // One name has an old file to keep and the other has none. Each AtomicFile goes out of scope at
  // the end of its round without a commit, so its destruction is what has to remove the work.
  for (const char* name : {"old.txt", "new.txt"}) {
    AtomicFile file((dir.path() / name).string());
    file.write(std::string(200 * 1024, 'x'));
  }
  EXPECT_EQ(readFile(dir.path() / "old.txt"), "old");
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"old.txt"});
}

TEST(AtomicFile, FollowsSymbolicLinksToTheirTarget) {
  TempDir dir;
  fs::create_directory(dir.path() / "real");
  writeFile(dir.path() / "real" / "song.svg", "old");
  fs::create_symlink("real/song.svg", dir.path() / "link.svg");
  // The target does not exist yet, though its directory does. Both link texts are relative, so
  // they have to be resolved from the directory that holds the link, not from the working
  // directory.
  fs::create_symlink("real/fresh.svg", dir.path() / "dangling.svg");
  for (const char* name : {"link.svg", "dangling.svg"}) {
    AtomicFile file((dir.path() / name).string());
    // The link's own name is the content, so the reads below show which link led to which target.
    file.write(name);
    file.commit();
  }
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link.svg"));
  EXPECT_TRUE(fs::is_symlink(dir.path() / "dangling.svg"));
  EXPECT_EQ(readFile(dir.path() / "real" / "song.svg"), "link.svg");
  EXPECT_EQ(readFile(dir.path() / "real" / "fresh.svg"), "dangling.svg");
  EXPECT_EQ(namesIn(dir.path() / "real"), (std::set<std::string>{"fresh.svg", "song.svg"}));
}

TEST(AtomicFile, WritesInPlaceWhatIsNotARegularFile) {
  {
    AtomicFile null("/dev/null");
    EXPECT_FALSE(null.replaces());
    null.write("gone");
    null.commit();
  }
  EXPECT_TRUE(fs::is_character_file("/dev/null"));

  // Through the descriptor, as a library that writes by itself does.
  TempDir dir;
  const fs::path fifo = dir.path() / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening a pipe for writing waits until someone opens it for reading, so the reader has to be
  // another process. It reads to the end of the pipe, which comes once the last writing descriptor
  // is closed; if commit() left it open, the waitpid below could hang. The child leaves through
  // _exit so that it does not go on running the parent's tests.
  const pid_t reader = ::fork();
  if (reader == 0) {
    const std::string got = readFile(fifo);
    ::_exit(got == "through the pipe" ? 0 : 1);
  }
  {
    AtomicFile pipe(fifo.string());
    EXPECT_FALSE(pipe.replaces());
    const std::string text = "through the pipe";
    ASSERT_EQ(::write(pipe.fd(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
    pipe.commit();
  }
  int status = 0;
  ASSERT_EQ(::waitpid(reader, &status, 0), reader);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST(AtomicFile, WritesThroughTheDescriptorThatANameStandsFor) {
  // Standard output sent to a file: the picture follows what was written to
  // it, and the file is neither replaced nor written from its start.
  TempDir dir;
  const fs::path path = dir.path() / "captured.txt";
  // Opened without O_APPEND, so where the next bytes land depends on the file offset, which
  // duplicates of this descriptor share. After "report\n" the offset is 7. Opening the file anew
  // would start at 0 and write "picture\n" over the report.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "report\n", 7), 7);
  const ino_t before = inodeOf(path);
  // The second round writes through the same number again, so the first commit has to close the
  // AtomicFile's own descriptor and leave this one open. The offset goes from 7 to 15 to 23.
  for (const std::string& name :
       {"/dev/fd/" + std::to_string(fd), "/proc/self/fd/" + std::to_string(fd)}) {
    AtomicFile file(name);
    EXPECT_FALSE(file.replaces());
    file.write("picture\n");
    file.commit();
  }
  ::close(fd);
  EXPECT_EQ(readFile(path), "report\npicture\npicture\n");
  EXPECT_EQ(inodeOf(path), before);
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"captured.txt"});
  // The number now names no open descriptor, and the message has to carry the system's reason for
  // that, EBADF.
  try {
    AtomicFile closed("/dev/fd/" + std::to_string(fd));
    ADD_FAILURE() << "a closed descriptor was opened";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.message,
              "cannot write /dev/fd/" + std::to_string(fd) + ": Bad file descriptor");
  }
}

TEST(AtomicFile, ReportsWhatCannotBeWritten) {
  TempDir dir;
  fs::create_directory(dir.path() / "sub");
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {(dir.path() / "sub").string(),
       "cannot write " + (dir.path() / "sub").string() + ": Is a directory"},
      {(dir.path() / "none" / "x.svg").string(),
       "cannot write " + (dir.path() / "none" / "x.svg").string() + ": No such file or directory"},
  };
  for (const auto& c : cases) {
    try {
      AtomicFile file(c.path);
      ADD_FAILURE() << c.path << " was opened";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.message, c.message);
    }
  }
  if (fs::exists("/dev/full")) {
    AtomicFile full("/dev/full");
    // One byte stays in the buffer, so the device is not asked yet and this call stands outside
    // the try; the refusal comes when commit() writes the buffer out.
    full.write("x");
    try {
      full.commit();
      ADD_FAILURE() << "/dev/full took the bytes";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.message, "cannot write /dev/full: No space left on device");
    }
  }
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"sub"});
}

TEST(AtomicFile, RefusesAnInputByNameHardLinkOrSymbolicLink) {
  TempDir dir;
  const fs::path song = dir.path() / "SONG.SNG";
  writeFile(song, "song");
  writeFile(dir.path() / "other.mid", "midi");
  fs::create_hard_link(song, dir.path() / "hard.svg");
  fs::create_symlink("SONG.SNG", dir.path() / "soft.svg");
  // The matching input comes second, so the check has to look past the first one, and the message
  // has to name the input that matched.
  const std::string inputs[] = {(dir.path() / "other.mid").string(), song.string()};
  // The second path differs as text but names the same file; the hard link shares its inode; the
  // symbolic link leads to it. The message repeats the output as it was given, not as it was
  // resolved.
  for (const fs::path& output :
       {song, dir.path() / "." / "SONG.SNG", dir.path() / "hard.svg", dir.path() / "soft.svg"}) {
    try {
      AtomicFile file(output.string(), inputs);
      ADD_FAILURE() << output << " was opened";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.message, "cannot write " + output.string() +
                                     ": it is the same file as the input " + song.string() +
                                     "; nothing written");
      EXPECT_EQ(failure.status, kFileStatus);
    }
  }
  EXPECT_EQ(readFile(song), "song");
  EXPECT_EQ(namesIn(dir.path()),
            (std::set<std::string>{"SONG.SNG", "hard.svg", "other.mid", "soft.svg"}));
  // Another file in the same place is no input.
  EXPECT_NO_THROW(AtomicFile((dir.path() / "SONG.svg").string(), inputs));
}

TEST(AtomicFile, ASignalLeavesTheOldFileAndNoTemporary) {
  TempDir dir;
  const fs::path path = dir.path() / "out.svg";
  for (const int signal : kEndingSignals) {
    // Written afresh for each signal, so that a round does not depend on what the one before it
    // left.
    writeFile(path, "old");
    const pid_t child = ::fork();
    if (child == 0) {
      // Some of them dump core by default; no core file is wanted here.
      const struct rlimit noCore {};
      ::setrlimit(RLIMIT_CORE, &noCore);
      AtomicFile file(path.string());
      file.write(std::string(100 * 1024, 'x'));
      ::raise(signal);
      ::_exit(0);  // not reached: the signal ends the process
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The process has to die of the signal itself. A handler that removed the temporary file and
    // then exited with a status would fail here, because the parent would see a normal exit.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal;
    EXPECT_EQ(readFile(path), "old");
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"out.svg"}) << signal;
  }
}

// A write past the limit of file size fails with EFBIG, reported as any
// failed write, once the tool's main has set SIGXFSZ aside; the temporary
// file goes, the old file stays.
TEST(AtomicFile, TheLimitOfFileSizeIsAFailedWrite) {
  TempDir dir;
  const fs::path path = dir.path() / "out.svg";
  writeFile(path, "old");
  // The limit is set in a child because lowering the hard limit cannot be undone without privilege
  // and would hold for every later test. The exit status tells the outcome: 0 for the expected
  // message, 1 for another message, 2 when no Failure came.
  const pid_t child = ::fork();
  if (child == 0) {
    // As a tool's main starts: an earlier test may have left a handler.
    ::signal(SIGXFSZ, SIG_DFL);
    // By default SIGXFSZ ends the process at the first write past the limit; the Failure would
    // then never be thrown and WIFEXITED below would be false.
    keepFileSizeLimitAsError();
    // 4096 bytes against the 102400 written. The system may take the part that fits and refuse
    // only the next write, so a short count must not pass for success. The error may surface in
    // write() or in commit(), and the try covers both.
    const struct rlimit small = {4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &small);
    try {
      AtomicFile file(path.string());
      file.write(std::string(100 * 1024, 'x'));
      file.commit();
    } catch (const Failure& failure) {
      ::_exit(failure.message == "cannot write " + path.string() + ": File too large" ? 0 : 1);
    }
    ::_exit(2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(readFile(path), "old");
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"out.svg"});
}

TEST(AtomicFile, AFileTheUserMayNotWriteIsNotReplacedInAWritableDirectory) {
  TempDir dir;
  // Renaming over a file needs write permission on the directory, not on the file. With the
  // directory open to all, the rename itself would succeed, so the refusal has to come from a
  // check of the file's own mode, 0444.
  fs::permissions(dir.path(), fs::perms::all);
  const fs::path path = dir.path() / "theirs.svg";
  writeFile(path, "old");
  fs::permissions(path, fs::perms(0444));
  // Root passes over the permission bits, so the attempt runs as another user. The result is 0 for
  // the expected message, 1 for another one, 2 when the file was opened, and -1 when there is no
  // such user to run as.
  const int result = testing::asAnotherUser([&] {
    try {
      AtomicFile file(path.string());
    } catch (const Failure& failure) {
      return failure.message == "cannot write " + path.string() + ": Permission denied" ? 0 : 1;
    }
    return 2;
  });
  if (result == -1) GTEST_SKIP() << "no user without root's rights to run as";
  EXPECT_EQ(result, 0);
  EXPECT_EQ(readFile(path), "old");
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"theirs.svg"});
}

TEST(AtomicFile, ANameOfTheLongestLengthHasATemporaryBesideIt) {
  TempDir dir;
  // ".svg" fills the last four characters, so the name is exactly kLongestName long. The pattern
  // ".NAME.XXXXXX" adds eight more, so the temporary file cannot carry the whole name.
  const std::string name = std::string(kLongestName - 4, 'n') + ".svg";
  const fs::path path = dir.path() / name;
  writeFile(path, "old");
  {
    AtomicFile file(path.string());
    EXPECT_TRUE(file.replaces());
    file.write("new");
    // The old file and the temporary one, which shows that the work lies in the same directory,
    // where a rename can put it in place.
    EXPECT_EQ(namesIn(dir.path()).size(), 2u);
    file.commit();
  }
  EXPECT_EQ(readFile(path), "new");
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{name});
}

TEST(OutputSet, PutsEveryOutputInPlaceOnlyOnCommit) {
  TempDir dir;
  const std::string a = (dir.path() / "a.svg").string();
  const std::string b = (dir.path() / "b.wav").string();
  writeFile(a, "old a");
  // The empty path in the middle stands for an output not asked for. Its slot stays as null, so
  // the third output keeps index 2 and callers can index by their own table.
  const PlannedOutput planned[] = {{"--svg", a}, {"--wav", ""}, {"--wav", b}};
  {
    OutputSet outputs({}, planned);
    EXPECT_EQ(outputs[1], nullptr);
    outputs[0]->write("new a");
    outputs[2]->write("new b");
    EXPECT_EQ(readFile(a), "old a");
    EXPECT_FALSE(fs::exists(b));
    outputs.commit();
  }
  EXPECT_EQ(readFile(a), "new a");
  EXPECT_EQ(readFile(b), "new b");
  EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"a.svg", "b.wav"}));
}

// The second output fails when it is finished (a device that takes nothing):
// the first, complete, is not put in place either.
TEST(OutputSet, AnOutputThatFailsKeepsEveryOldFile) {
  TempDir dir;
  const std::string a = (dir.path() / "a.svg").string();
  writeFile(a, "old a");
  // The link leads to a device, so this output is written in place, and its five bytes are
  // buffered until commit().
  fs::create_symlink("/dev/full", dir.path() / "full.wav");
  const PlannedOutput planned[] = {{"--svg", a}, {"--wav", (dir.path() / "full.wav").string()}};
  {
    OutputSet outputs({}, planned);
    outputs[0]->write("new a");
    outputs[1]->write("sound");
    // commit() finishes both outputs before it places either. The first finishes without trouble,
    // the second throws, and the renames are not reached.
    EXPECT_THROW(outputs.commit(), Failure);
  }
  EXPECT_EQ(readFile(a), "old a");
  EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"a.svg", "full.wav"}));
}

TEST(OutputSet, RefusesTwoNamesOfOneFileAsBadUsage) {
  TempDir dir;
  const fs::path old = dir.path() / "old.svg";
  writeFile(old, "old");
  fs::create_hard_link(old, dir.path() / "hard.svg");
  fs::create_symlink("old.svg", dir.path() / "soft.svg");
  fs::create_symlink("new.svg", dir.path() / "dangling.svg");
  const std::string d = dir.path().string() + "/";
  // An inode settles the cases where both files exist. The two with new.svg have none to compare,
  // so the names have to be resolved instead: "sub" does not exist, yet "sub/../new.svg" must come
  // out as "new.svg". A device named twice is allowed, as nothing replaces it.
  const struct {
    const char* name;
    std::string first;
    std::string second;
    bool refused;
  } cases[] = {
      {"one name", d + "old.svg", d + "old.svg", true},
      {"a hard link", d + "hard.svg", d + "old.svg", true},
      {"a symbolic link", d + "soft.svg", d + "old.svg", true},
      {"a new file by two names", d + "new.svg", d + "sub/../new.svg", true},
      {"a link to a file not made yet", d + "dangling.svg", d + "new.svg", true},
      {"two files", d + "old.svg", d + "new.svg", false},
      {"a device twice", "/dev/null", "/dev/null", false},
  };
  for (const auto& c : cases) {
    const PlannedOutput planned[] = {{"--svg", c.first}, {"--wav", c.second}};
    if (!c.refused) {
      EXPECT_NO_THROW(refuseSharedOutputs(planned)) << c.name;
      continue;
    }
    try {
      refuseSharedOutputs(planned);
      ADD_FAILURE() << c.name << ": not refused";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.status, kUsageStatus) << c.name;
      EXPECT_EQ(failure.message,
                "--svg " + c.first + " and --wav " + c.second + " are the same file")
          << c.name;
    }
  }
  // The check on its own creates nothing: new.svg is still absent after the cases that name it.
  EXPECT_EQ(namesIn(dir.path()),
            (std::set<std::string>{"old.svg", "hard.svg", "soft.svg", "dangling.svg"}));
}

TEST(OutputSet, AsksItsCheckOnlyAboutAFileThatItWouldReplace) {
  TempDir dir;
  const std::string old = (dir.path() / "old.mid").string();
  const std::string fresh = (dir.path() / "new.mid").string();
  writeFile(old, "someone else's");
  std::vector<std::string> asked;
  const ReplaceCheck check = [&](const std::string& path) { asked.push_back(path); };
  {
    // One path does not exist yet and the other is a device, so neither has an old regular file to
    // lose, and the check must not be called for either.
    const PlannedOutput planned[] = {{"A", fresh, check}, {"B", "/dev/null", check}};
    OutputSet outputs({}, planned);
  }
  EXPECT_TRUE(asked.empty());
  const ReplaceCheck refuse = [](const std::string& path) { throw Failure{"not " + path}; };
  // The refused output comes second, after one that would be a new file. The directory listing
  // below shows that neither new.mid nor a temporary file for it remains when the constructor
  // throws.
  const PlannedOutput planned[] = {{"A", fresh}, {"B", old, refuse}};
  try {
    OutputSet outputs({}, planned);
    ADD_FAILURE() << "not refused";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.message, "not " + old);
  }
  EXPECT_EQ(readFile(old), "someone else's");
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"old.mid"});
}

}  // namespace
}  // namespace notepack::cli
