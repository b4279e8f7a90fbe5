// Temporary files: a name beside the target that fits in a directory entry
// however long the target's, and a file that goes unless it is put in place,
// with no name but its own ever removed.
#include "temporary_files.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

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

TEST(TemporaryPattern, StandsBesideTheTargetWithinTheLongestName) {
  EXPECT_EQ(temporaryPattern("out.svg", "."), ".out.svg.XXXXXX");
  EXPECT_EQ(temporaryPattern("/a/b/out.svg", "."), "/a/b/.out.svg.XXXXXX");
  EXPECT_EQ(temporaryPattern("songs/T.SNG", ""), "songs/T.SNG.XXXXXX");
  const std::string longest(kLongestName, 'n');
  const std::string pattern = temporaryPattern("dir/" + longest, ".");
  EXPECT_EQ(pattern, "dir/." + std::string(kLongestName - 8, 'n') + ".XXXXXX");
  EXPECT_EQ(pattern.size() - 4, kLongestName);
}

TEST(Temporary, IsRemovedUnlessPutInPlace) {
  TempDir dir;
  const std::string target = (dir.path() / "out.txt").string();
  writeFile(target, "old");
  {
    Temporary temporary;
    int error = 0;
    const int fd = temporary.create(temporaryPattern(target, "."), error);
    ASSERT_GE(fd, 0) << error;
    EXPECT_TRUE(temporary.exists());
    EXPECT_EQ(namesIn(dir.path()).size(), 2u);
    // One temporary at a time for each object.
    EXPECT_EQ(temporary.create(temporaryPattern(target, "."), error), -1);
    EXPECT_EQ(error, EBUSY);
    ::close(fd);
  }
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"out.txt"});
  {
    Temporary temporary;
    int error = 0;
    const int fd = temporary.create(temporaryPattern(target, "."), error);
    ASSERT_GE(fd, 0) << error;
    ASSERT_EQ(::write(fd, "new", 3), 3);
    ::close(fd);
    EXPECT_EQ(temporary.putInPlace(target), 0);
    EXPECT_FALSE(temporary.exists());
  }
  EXPECT_EQ(readFile(target), "new");
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"out.txt"});
}

// Another run's temporary of the same pattern, left by SIGKILL, stays: a
// run removes only what it made.
TEST(Temporary, LeavesAnotherRunsTemporaryAlone) {
  TempDir dir;
  const std::string target = (dir.path() / "out.txt").string();
  writeFile(dir.path() / ".out.txt.AbC123", "another run's");
  {
    Temporary temporary;
    int error = 0;
    const int fd = temporary.create(temporaryPattern(target, "."), error);
    ASSERT_GE(fd, 0) << error;
    ::close(fd);
  }
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{".out.txt.AbC123"});
  EXPECT_EQ(readFile(dir.path() / ".out.txt.AbC123"), "another run's");
}

TEST(Temporary, SaysWhyItCannotBeMade) {
  Temporary temporary;
  int error = 0;
  EXPECT_EQ(temporary.create(temporaryPattern("/nonexistent-dir/out.txt", "."), error), -1);
  EXPECT_EQ(error, ENOENT);
  EXPECT_FALSE(temporary.exists());
}

}  // namespace
}  // namespace notepack
