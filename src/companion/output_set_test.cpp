// OutputSet: the outputs of a run are put in place together or not at all,
// two names of one file are refused as bad usage, and an output's check is
// asked only about a file that the output would replace.
#include "output_set.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "process.hpp"
#include "tool_cli.hpp"

namespace notepack::cli {
namespace {

namespace fs = std::filesystem;
using testing::namesIn;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

TEST(OutputSet, PutsEveryOutputInPlaceOnlyOnCommit) {
  TempDir dir;
  const std::string a = (dir.path() / "a.svg").string();
  const std::string b = (dir.path() / "b.wav").string();
  writeFile(a, "old a");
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
  fs::create_symlink("/dev/full", dir.path() / "full.wav");
  const PlannedOutput planned[] = {{"--svg", a}, {"--wav", (dir.path() / "full.wav").string()}};
  {
    OutputSet outputs({}, planned);
    outputs[0]->write("new a");
    outputs[1]->write("sound");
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
    const PlannedOutput planned[] = {{"A", fresh, check}, {"B", "/dev/null", check}};
    OutputSet outputs({}, planned);
  }
  EXPECT_TRUE(asked.empty());
  const ReplaceCheck refuse = [](const std::string& path) { throw Failure{"not " + path}; };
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
