#include "streams.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace notepack {
namespace {

TEST(InStream, BlockReadsStopAtTheEnd) {
  const std::vector<std::uint8_t> bytes = {1, 2, 3, 4, 5};
  InStream in(bytes);
  std::uint8_t dest[8] = {};
  EXPECT_EQ(in.get(), 1);
  EXPECT_EQ(in.read(dest, 3), 3u);
  EXPECT_EQ(dest[2], 4);
  EXPECT_EQ(in.read(dest, 3), 1u);  // only the 5 is left
  EXPECT_EQ(dest[0], 5);
  EXPECT_EQ(dest[1], 3);  // untouched by the short read
  EXPECT_EQ(in.get(), -1);
  EXPECT_EQ(in.consumed(), 5u);
}

TEST(InStream, CountsWhatWasTakenEvenAfterClosing) {
  const std::vector<std::uint8_t> bytes = {1, 2, 3, 4, 5};
  InStream in(bytes);
  std::uint8_t dest[2] = {};
  in.read(dest, 2);
  EXPECT_EQ(in.consumed(), 2u);
  in.close();
  EXPECT_EQ(in.consumed(), 2u);
}

TEST(InStream, ReadsAFileAcrossItsBlocks) {
  const std::filesystem::path path =
      std::filesystem::path(::testing::TempDir()) / "instream_blocks.bin";
  std::vector<std::uint8_t> bytes(200000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));

  InStream in;
  ASSERT_EQ(in.open(path.string()), 0);
  std::vector<std::uint8_t> back(bytes.size());
  back[0] = static_cast<std::uint8_t>(in.get());
  EXPECT_EQ(in.read(back.data() + 1, 100000), 100000u);
  for (std::size_t i = 100001; i < back.size(); ++i) back[i] = static_cast<std::uint8_t>(in.get());
  EXPECT_EQ(in.get(), -1);
  EXPECT_EQ(in.consumed(), bytes.size());
  EXPECT_EQ(back, bytes);
}

TEST(InStream, OpenReportsMissingFilesAndDirectories) {
  InStream in;
  EXPECT_EQ(in.open("/nonexistent/file.mid"), ENOENT);
  EXPECT_EQ(in.open(::testing::TempDir()), EISDIR);
  EXPECT_EQ(errorText(ENOENT), "No such file or directory");
}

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
  for (int i = 0; i < 30000; ++i) {
    out.write("line ");
    out.putUnsigned(static_cast<std::uint64_t>(i));
    out.put('\n');
    expected += "line " + std::to_string(i) + "\n";
  }
  EXPECT_TRUE(out.close());
  EXPECT_EQ(memory, expected);
}

TEST(OutStream, ReportsAFailedWrite) {
  OutStream out;
  ASSERT_EQ(out.open("/dev/full", "FULL"), 0);
  out.write("some text\n");
  EXPECT_FALSE(out.close());
  EXPECT_EQ(out.error(), ENOSPC);
  EXPECT_EQ(out.name(), "FULL");
}

TEST(OutStream, ReportsAFailedOpen) {
  OutStream out;
  EXPECT_EQ(out.open("/nonexistent/dir/out.sng", "OUT"), ENOENT);
  out.write("nowhere");
  EXPECT_TRUE(out.close());  // nothing was opened, so nothing failed
}

}  // namespace
}  // namespace notepack
