#include "byte_input.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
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

// Windows on one file, each with a small buffer, read side by side at
// their own places; the file's own stream stays where it stood. On bytes in
// memory a window is those bytes from its offset; a pipe has none.
TEST(InStream, ReadsWindowsOnOneFileSideBySide) {
  const std::filesystem::path path =
      std::filesystem::path(::testing::TempDir()) / "instream_windows.bin";
  std::vector<std::uint8_t> bytes(150000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + 1);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  InStream file;
  ASSERT_EQ(file.open(path.string()), 0);
  ASSERT_EQ(file.get(), bytes[0]);
  InStream memory(bytes);
  for (InStream* whole : {&file, &memory}) {
    const std::uint64_t starts[] = {100, 70000, 149990};
    std::vector<std::unique_ptr<InStream>> windows;
    for (std::uint64_t start : starts) windows.push_back(whole->windowAt(start, 600));
    // A byte from each in turn, then a look across the small buffer.
    for (std::size_t step = 0; step < 2000; ++step) {
      for (std::size_t w = 0; w < windows.size(); ++w) {
        const std::uint64_t at = starts[w] + step;
        EXPECT_EQ(windows[w]->consumed(), std::min<std::uint64_t>(at, bytes.size()));
        EXPECT_EQ(windows[w]->get(), at < bytes.size() ? bytes[at] : -1) << w << " " << step;
      }
    }
    const std::uint8_t* ahead = windows[0]->lookAhead(500);
    ASSERT_NE(ahead, nullptr);
    EXPECT_TRUE(std::equal(ahead, ahead + 500, bytes.begin() + 2100));
  }
  EXPECT_EQ(file.get(), bytes[1]);  // left where it stood
  file.close();
  EXPECT_EQ(file.windowAt(0, 600), nullptr);

  int ends[2] = {-1, -1};
  ASSERT_EQ(::pipe(ends), 0);
  InStream pipe;
  ASSERT_EQ(pipe.open("/dev/fd/" + std::to_string(ends[0])), 0);
  ::close(ends[0]);
  ::close(ends[1]);
  EXPECT_EQ(pipe.windowAt(0, 600), nullptr);
}

// A recording copies exactly the bytes taken between its start and its
// end, whether they were taken a byte, a block or a look at a time and
// across the file's blocks.
TEST(InStream, RecordsTheBytesTakenAcrossItsBlocks) {
  const std::filesystem::path path =
      std::filesystem::path(::testing::TempDir()) / "instream_record.bin";
  std::vector<std::uint8_t> bytes(300000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 5 + 3);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  InStream file;
  ASSERT_EQ(file.open(path.string()), 0);
  InStream memory(bytes);
  for (InStream* in : {&file, &memory}) {
    std::vector<std::uint8_t> buffer(100000);
    in->read(buffer.data(), 1000);
    std::vector<std::uint8_t> recorded;
    in->record(recorded);
    for (int i = 0; i < 70000; ++i) in->get();
    in->read(buffer.data(), 100000);
    ASSERT_NE(in->lookAhead(60000), nullptr);  // looked at, not taken
    in->skip(30000);
    in->stopRecording();
    in->get();  // after the recording
    EXPECT_EQ(recorded, std::vector<std::uint8_t>(bytes.begin() + 1000, bytes.begin() + 201000));
  }
}

// A look ahead across the end of a block reads on without taking anything,
// and says so where the input ends first; the size is known for a regular
// file and for bytes in memory, not for a device.
TEST(InStream, LooksAheadAcrossItsBlocks) {
  const std::filesystem::path path =
      std::filesystem::path(::testing::TempDir()) / "instream_look.bin";
  std::vector<std::uint8_t> bytes(2 * InStream::kBlock + 10);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 13);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  InStream in;
  ASSERT_EQ(in.open(path.string()), 0);
  EXPECT_EQ(in.knownSize(), bytes.size());
  std::vector<std::uint8_t> skipped(InStream::kBlock - 3);
  ASSERT_EQ(in.read(skipped.data(), skipped.size()), skipped.size());
  const std::uint8_t* ahead = in.lookAhead(100);
  ASSERT_NE(ahead, nullptr);
  EXPECT_TRUE(std::equal(ahead, ahead + 100, bytes.begin() + InStream::kBlock - 3));
  EXPECT_EQ(in.consumed(), InStream::kBlock - 3);
  EXPECT_EQ(in.get(), bytes[InStream::kBlock - 3]);
  std::vector<std::uint8_t> rest(bytes.size() - (InStream::kBlock - 2) - 10);
  ASSERT_EQ(in.read(rest.data(), rest.size()), rest.size());
  EXPECT_EQ(in.lookAhead(12), nullptr);  // 10 bytes are left
  ahead = in.lookAhead(10);
  ASSERT_NE(ahead, nullptr);
  EXPECT_TRUE(std::equal(ahead, ahead + 10, bytes.end() - 10));
  std::filesystem::remove(path);

  InStream memory(bytes);
  EXPECT_EQ(memory.knownSize(), bytes.size());
  EXPECT_EQ(memory.lookAhead(bytes.size() + 1), nullptr);
  InStream zero;
  ASSERT_EQ(zero.open("/dev/zero"), 0);
  EXPECT_EQ(zero.knownSize(), 0u);
}

// A pipe hands on what has arrived: each read takes what is there, and a
// look ahead waits for the rest of what it needs, then the end is seen.
TEST(InStream, ReadsAPipeAsItsBytesArrive) {
  int ends[2] = {-1, -1};
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_EQ(::write(ends[1], "abc", 3), 3);
  InStream in;
  ASSERT_EQ(in.open("/dev/fd/" + std::to_string(ends[0])), 0);
  ::close(ends[0]);
  EXPECT_EQ(in.get(), 'a');
  // The rest comes in two pieces, so that the look is whole only after the
  // second.
  std::thread later([&] {
    for (const std::string piece : {"d", "efg"}) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_EQ(::write(ends[1], piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
    }
    ::close(ends[1]);
  });
  const std::uint8_t* ahead = in.lookAhead(5);
  later.join();
  ASSERT_NE(ahead, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ahead), 5), "bcdef");
  std::uint8_t rest[8] = {};
  EXPECT_EQ(in.read(rest, sizeof rest), 6u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rest), 6), "bcdefg");
  EXPECT_EQ(in.get(), -1);
  EXPECT_EQ(in.consumed(), 7u);
}

// The file read is the one that its name, or another name of it, leads to.
TEST(InStream, KnowsWhichFileItReads) {
  namespace fs = std::filesystem;
  const fs::path path = fs::path(::testing::TempDir()) / "instream_known.mid";
  const fs::path link = fs::path(::testing::TempDir()) / "instream_known_link.mid";
  std::ofstream(path, std::ios::binary) << "MThd";
  fs::remove(link);
  fs::create_symlink(path, link);
  InStream in;
  ASSERT_EQ(in.open(link.string()), 0);
  ASSERT_TRUE(in.fileId().has_value());
  EXPECT_EQ(in.fileId(), fileIdOf(path.string()));
  EXPECT_TRUE(in.fileId()->regular);
  EXPECT_EQ(in.open("/nonexistent/file.mid"), ENOENT);
  EXPECT_EQ(in.fileId(), std::nullopt);
  const std::uint8_t bytes[] = {1, 2};
  EXPECT_EQ(InStream(bytes).fileId(), std::nullopt);
  fs::remove(link);
  fs::remove(path);
}

TEST(InStream, OpenReportsMissingFilesAndDirectories) {
  InStream in;
  EXPECT_EQ(in.open("/nonexistent/file.mid"), ENOENT);
  EXPECT_EQ(in.open(::testing::TempDir()), EISDIR);
}

}  // namespace
}  // namespace notepack
