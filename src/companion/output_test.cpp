// Output: text reaches its stream whole and in order, and a stream that
// refuses it ends the run once, with the system's reason.
#include "output.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <new>
#include <string>

#include "process.hpp"
#include "tool_cli.hpp"

namespace notepack::cli {
namespace {

using testing::readFile;
using testing::TempDir;

TEST(Output, KeepsOrderAcrossBlocksOfEverySize) {
  // Small pieces, one that crosses the buffer's end, and one larger than the
  // buffer, which takes another path.
  const std::string small = "record\n";
  const std::string large(200 * 1024, 'x');
  const std::string middle(40 * 1024, 'y');
  std::string expected;
  TempDir dir;
  const auto path = dir.path() / "out.txt";
  {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    {
      Output out(file, "out.txt");
      for (int i = 0; i < 3; ++i) {
        for (const std::string* piece : {&small, &middle, &large, &middle}) {
          out << *piece;
          expected += *piece;
        }
      }
      out.flush();
      EXPECT_FALSE(out.failed());
    }
    std::fclose(file);
  }
  EXPECT_EQ(readFile(path), expected);

  std::string text;
  Output memory(&text);
  memory << small << large;
  memory.flush();
  EXPECT_EQ(text, small + large);
}

TEST(Output, AFullDeviceFailsOnceWithItsReason) {
  std::FILE* full = std::fopen("/dev/full", "wb");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full here";
  Output out(full, "standard output");
  out << "a short line\n";  // buffered: the failure comes with the flush
  try {
    out.flush();
    ADD_FAILURE() << "the flush to /dev/full succeeded";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.message, "cannot write standard output: No space left on device");
    EXPECT_EQ(failure.status, kFileStatus);
  }
  EXPECT_TRUE(out.failed());
  // Later text is dropped without a second message.
  EXPECT_NO_THROW(out << std::string(100 * 1024, 'z'));
  EXPECT_NO_THROW(out.flush());
  std::fclose(full);
}

TEST(Output, ALargeWriteToAFullDeviceFailsAtOnce) {
  std::FILE* full = std::fopen("/dev/full", "wb");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full here";
  Output out(full, "standard output");
  EXPECT_THROW(out << std::string(100 * 1024, 'z'), Failure);
  std::fclose(full);
}

int failingTool(std::span<const std::string> args, Output& out, Output& err) {
  return runTool("tool", out, err, [&] {
    out << "listed so far\n";
    if (args.empty()) throw Failure{"bad usage", kUsageStatus};
    if (args[0] == "huge") throw std::bad_alloc();
    throw Failure{"broken file"};
    return 0;
  });
}

TEST(RunTool, AnErrorStreamThatFailsLeavesTheStatus) {
  // Warnings filled the error stream's buffer, which /dev/full refuses when
  // the failure's message is added: the status must still come back.
  std::FILE* full = std::fopen("/dev/full", "wb");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full here";
  std::string text;
  Output out(&text);
  Output err(full, "standard error");
  const int status = runTool("tool", out, err, [&] {
    err << std::string(64 * 1024 - 10, 'w');
    throw Failure{"broken file"};
    return 0;
  });
  EXPECT_EQ(status, kFileStatus);
  EXPECT_TRUE(err.failed());
  std::fclose(full);
}

TEST(RunTool, ReportsAFailureAfterWhatWasWritten) {
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{}, kUsageStatus, "tool: bad usage\nTry 'tool --help' for more information.\n"},
      {{"x"}, kFileStatus, "tool: broken file\n"},
      {{"huge"}, kFileStatus, "tool: out of memory\n"},
  };
  for (const auto& c : cases) {
    std::string out;
    std::string err;
    EXPECT_EQ(runCaptured(failingTool, c.args, out, err), c.status);
    EXPECT_EQ(out, "listed so far\n");
    EXPECT_EQ(err, c.err);
  }
}

}  // namespace
}  // namespace notepack::cli
