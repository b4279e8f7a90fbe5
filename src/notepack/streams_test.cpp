/*
 * Checks that text written through the stream's small buffer reaches its target whole, in order
 * and formatted as the C library would format it. Most cases attach a string, write, close and
 * compare, since text may sit in the buffer until close() flushes it. The last two open real paths
 * to see how a failed write and a failed open are reported.
 */
#include "streams.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace notepack {
namespace {

TEST(OutStream, FormatsUnsignedNumbersLikePrintf) {
  struct Case {
    std::uint64_t value;
    int width;
    const char* text;
  };
  const Case cases[] = {{0, 5, "    0"}, {96, 5, "   96"}, {123456, 5, "123456"},
                        {60, 3, " 60"},  {7, 0, "7"},      {4294967295u, 5, "4294967295"}};
  for (const Case& c : cases) {
    std::string memory;
    OutStream out;
    out.attach(&memory);
    out.putUnsigned(c.value, c.width);
    out.close();
    EXPECT_EQ(memory, c.text);
  }
}

TEST(OutStream, FormatsEveryWidthAndDigitCountAsPrintfDoes) {
  // Every value to 20000 and each side of every power of ten, across the
  // table of small numbers and the general path.
  std::vector<std::uint64_t> values;
  for (std::uint64_t v = 0; v <= 20000; ++v) values.push_back(v);
  // The step past 10^18 is 10^19, which still fits in 64 bits and ends the loop; one more would
  // wrap.
  for (std::uint64_t p = 10; p <= 1000000000000000000u; p *= 10) {
    values.insert(values.end(), {p - 1, p, p + 1});
  }
  values.push_back(~std::uint64_t{0});
  std::string memory;
  std::string expected;
  OutStream out;
  out.attach(&memory);
  for (const int width : {0, 1, 2, 3, 5, 8}) {
    for (const std::uint64_t v : values) {
      out.putUnsigned(v, width);
      // The number's copy may leave filler past its end; the bar must land on it, right after the
      // last digit.
      out.put('|');
      char text[40];
      std::snprintf(text, sizeof text, "%*llu|", width, static_cast<unsigned long long>(v));
      expected += text;
    }
  }
  out.close();
  EXPECT_EQ(memory, expected);
}

TEST(OutStream, KeepsTextInOrderAcrossFlushes) {
  std::string memory;
  OutStream out;
  out.attach(&memory);
  std::string expected;
  // About 319,000 bytes in all, so the text outgrows even the full buffer of 262,144 and has to be
  // flushed at least once before close().
  for (int i = 0; i < 30000; ++i) {
    out.write("line ");
    out.putUnsigned(static_cast<std::uint64_t>(i));
    out.put('\n');
    expected += "line " + std::to_string(i) + "\n";
  }
  EXPECT_TRUE(out.close());
  EXPECT_EQ(memory, expected);
}

TEST(OutStream, KeepsTextInOrderWhateverTheSizesOfTheWrites) {
  // Around the size that the buffer starts with, the size it grows to and
  // past it, from a buffer empty, partly filled and nearly full.
  const std::size_t sizes[] = {1, 4095, 4096, 4097, 3, 262143, 262144, 262145, 700000, 2};
  for (const std::size_t first : {std::size_t{0}, std::size_t{100}, std::size_t{4090}}) {
    std::string memory;
    OutStream out;
    out.attach(&memory);
    std::string expected(first, '.');
    out.write(expected);
    char letter = 'a';
    for (const std::size_t size : sizes) {
      // Each write has a letter of its own, so that blocks delivered in the wrong order differ
      // from the expected text.
      const std::string text(size, letter++);
      out.write(text);
      out.put('|');
      char* room = out.reserve(4096);
      std::memset(room, '#', 4096);
      out.advance(4096);
      expected += text + "|" + std::string(4096, '#');
    }
    EXPECT_TRUE(out.close());
    EXPECT_TRUE(memory == expected) << first;  // a megabyte: no print of both
  }
}

TEST(OutStream, ReportsAFailedWrite) {
  OutStream out;
  ASSERT_EQ(out.open("/dev/full", "FULL"), 0);
  // Ten bytes stay in the buffer, so the device's refusal shows only when close() flushes them.
  out.write("some text\n");
  EXPECT_FALSE(out.close());
  EXPECT_EQ(out.error(), ENOSPC);
  EXPECT_EQ(out.name(), "FULL");
}

TEST(OutStream, ReportsAFailedOpen) {
  OutStream out;
  EXPECT_EQ(out.open("/nonexistent/dir/out.sng", "OUT"), ENOENT);
  EXPECT_EQ(errorText(ENOENT), "No such file or directory");
  out.write("nowhere");
  EXPECT_TRUE(out.close());  // nothing was opened, so nothing failed
}

}  // namespace
}  // namespace notepack
