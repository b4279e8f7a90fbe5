// Output: text reaches its stream whole and in order, and a stream that
// refuses it ends the run once, with the system's reason.
#include "output.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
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

// What printf makes of the same number: the numbers' writers must match it
// to the byte, since the reports were once written with it.
std::string printed(const char* pattern, auto... values) {
  char text[512];
  std::snprintf(text, sizeof text, pattern, values...);
  return text;
}

// Writes the numbers of the table as the reports write them, each piece
// followed by '|', and what printf makes of them.
void writeNumbers(Output& out, std::string& expected) {
  constexpr std::int64_t kLeast = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
  const std::int64_t integers[] = {0,    1,        -1,           9,      10,   99, 100,
                                   -100, 12345678, 123456789012, kLeast, kMost};
  // Every width the reports use, none, and wider than the quick path pads.
  const std::size_t widths[] = {0, 1, 4, 9, 16, 17, 30};
  for (const std::int64_t value : integers) {
    out.writeInt(value);
    expected += printed("%lld|", static_cast<long long>(value));
    out.put('|');
    for (const std::size_t width : widths) {
      out.writeRight(value, width);
      expected += printed("%*lld|", static_cast<int>(width), static_cast<long long>(value));
      out.put('|');
    }
  }
  for (const std::uint64_t value : {std::uint64_t{0}, std::uint64_t{7}, std::uint64_t{65536},
                                    std::numeric_limits<std::uint64_t>::max()}) {
    out.writeUnsigned(value);
    expected += printed("%llu|", static_cast<unsigned long long>(value));
    out.put('|');
  }
  for (const std::size_t width : widths) {
    out.writeLeft("note-on", width);
    expected += printed("%-*s|", static_cast<int>(width), "note-on");
    out.put('|');
  }
  // Halves that round to even and not, a negative zero, values whose
  // nearest double lies below or above the written half, and a huge one.
  const double reals[] = {0.0,    -0.0, 0.0005, 0.0015,    2.5,  -1234.5678,
                          1.0005, 1e20, -1e-9,  3530.0005, 1e308};
  for (const double value : reals) {
    for (const bool sign : {false, true}) {
      out.writeFixed(value, 3, sign);
      expected += printed(sign ? "%+.3f|" : "%.3f|", value);
      out.put('|');
    }
    out.writeFixed(value, 0);
    expected += printed("%.0f|", value);
    out.put('|');
  }
}

TEST(Output, WritesNumbersAsPrintfDoes) {
  std::string text;
  std::string expected;
  {
    Output memory(&text);
    writeNumbers(memory, expected);
  }
  EXPECT_EQ(text, expected);

  // Through a file, many times over, so that numbers put together in place
  // meet the buffer's end at every offset.
  TempDir dir;
  const auto path = dir.path() / "numbers.txt";
  std::string expectedFile;
  {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    {
      Output out(file, "numbers.txt");
      for (int i = 0; i < 300; ++i) writeNumbers(out, expectedFile);
      out.flush();
    }
    std::fclose(file);
  }
  EXPECT_GT(expectedFile.size(), 3 * 64 * 1024u);
  EXPECT_EQ(readFile(path), expectedFile);
}

TEST(Output, PutsALineTogetherInPlace) {
  // The way a report writes a record: one room, pieces, one commit.
  std::string text;
  Output out(&text);
  char* at = out.room(Output::kRoom);
  at = putRight(at, 42, 8);
  at = putText(at, " ");
  at = putLeft(at, "off", 5);
  at = putUnsigned(at, 1234567890123u);
  at = putRight(at, -5, 0);
  out.commit(putText(at, "\n"));
  out << "next\n";
  EXPECT_EQ(text, "      42 off  1234567890123-5\nnext\n");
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
