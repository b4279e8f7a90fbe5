#include "song_output.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fatal.hpp"

namespace notepack {
namespace {

const std::string kHead = "        DB   ";

// The data lines for `count` bytes 0, 1, 2, ... and the end of the data.
std::string linesFor(int count) {
  std::string memory;  // outlives the run, which flushes into it
  notepack::Run run;
  run.songFile.attach(&memory);
  for (int i = 0; i < count; ++i) {
    dump_byte(run.lineWriter, static_cast<std::uint8_t>(i), run.songFile, 0);
  }
  dump_byte(run.lineWriter, 0x55, run.songFile, 1);
  run.songFile.close();
  return memory;
}

TEST(DumpByte, WritesSixteenBytesALineAndAClosingLine) {
  const std::string full =
      kHead + "$00,$01,$02,$03,$04,$05,$06,$07,$08,$09,$0A,$0B,$0C,$0D,$0E,$0F\n";
  EXPECT_EQ(linesFor(0), "\n");
  EXPECT_EQ(linesFor(1), kHead + "$00\n");
  EXPECT_EQ(linesFor(11), kHead + "$00,$01,$02,$03,$04,$05,$06,$07,$08,$09,$0A\n");
  EXPECT_EQ(linesFor(16), full + "\n");
  EXPECT_EQ(linesFor(17), full + kHead + "$10\n");
  EXPECT_EQ(linesFor(32).size(), 2 * full.size() + 1);
  EXPECT_EQ(full.size(), 77u);
}

TEST(DumpByte, WritesOnlyCompleteLinesWhileTheDataGoesOn) {
  std::string memory;  // outlives the run, which flushes into it
  notepack::Run run;
  run.songFile.attach(&memory);
  for (int i = 0; i < 20; ++i) dump_byte(run.lineWriter, 0xFF, run.songFile, 0);
  run.songFile.flush();
  std::string full = kHead + "$FF";
  for (int i = 1; i < 16; ++i) full += ",$FF";
  EXPECT_EQ(memory, full + "\n");  // the four bytes of the next line wait
  EXPECT_EQ(run.lineWriter.outcount, 4);
}

// The data lines for `bytes` as plainly formatted: sixteen to a line.
std::string plainLines(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char cell[8];
    std::snprintf(cell, sizeof cell, "%s$%02X", i % 16 == 0 ? "" : ",", bytes[i]);
    if (i % 16 == 0) text += kHead;
    text += cell;
    if (i % 16 == 15) text += '\n';
  }
  return text + "\n";
}

TEST(DumpBytes, WritesRecordsAtEveryPlaceOfALineAsSingleBytes) {
  // A record of each length starts at each place of a line; bytes on either
  // side are written one at a time.
  for (int before = 0; before < 16; ++before) {
    for (int count = 1; count <= 4; ++count) {
      std::string memory;  // outlives the run, which flushes into it
      notepack::Run run;
      run.songFile.attach(&memory);
      std::vector<std::uint8_t> bytes;
      auto single = [&](std::uint8_t b) {
        dump_byte(run.lineWriter, b, run.songFile, 0);
        bytes.push_back(b);
      };
      for (int i = 0; i < before; ++i) single(static_cast<std::uint8_t>(i));
      const SongBytes record = {0xA1, 0xB2, 0xC3, 0xD4};
      dump_bytes(run.lineWriter, record, count, run.songFile);
      bytes.insert(bytes.end(), record.begin(), record.begin() + count);
      for (int i = 0; i < 20; ++i) single(static_cast<std::uint8_t>(0xF0 + i % 16));
      dump_byte(run.lineWriter, 0, run.songFile, 1);
      run.songFile.close();
      EXPECT_EQ(memory, plainLines(bytes)) << before << " bytes before a record of " << count;
    }
  }
}

TEST(DumpDelta, WritesTheShortAndTheLongForm) {
  struct Case {
    std::int64_t deltadiv;
    const char* bytes;
  };
  const Case cases[] = {{0, "$00"},       {127, "$7F"},     {128, "$80,$80"},
                        {166, "$80,$A6"}, {300, "$81,$2C"}, {32767, "$FF,$FF"}};
  for (const Case& c : cases) {
    std::string memory;  // outlives the run, which flushes into it
    notepack::Run run;
    run.songFile.attach(&memory);
    dump_delta(run.lineWriter, c.deltadiv, run.songFile);
    dump_byte(run.lineWriter, 0, run.songFile, 1);
    run.songFile.close();
    EXPECT_EQ(memory, kHead + c.bytes + "\n") << c.deltadiv;
  }
}

TEST(DumpDelta, RefusesADelayTheSongFormatCannotHold) {
  std::string memory;  // outlives the run, which flushes into it
  notepack::Run run;
  run.songFile.attach(&memory);
  try {
    dump_delta(run.lineWriter, 32768, run.songFile);
    FAIL() << "a delay of 32768 was written";
  } catch (const Fatal& fatal) {
    EXPECT_EQ(fatal.message, "Error: Delay too long for the song format!\n");
  }
  EXPECT_EQ(run.lineWriter.outcount, 0);
}

TEST(WriteSongHeader, WritesTheCommentHeaderAndTheLabel) {
  std::string memory;  // outlives the run, which flushes into it
  notepack::Run run;
  run.songFile.attach(&memory);
  run.names.inname = "C:\\MUSIC\\TUNE.MID";
  run.names.basename = "C:\\MUSIC\\TUNE";
  writeSongHeader(run);
  run.songFile.close();
  EXPECT_EQ(memory,
            ";;\n;; Output from NOTEPACK\n;; \n;;\n;; Input File - C:\\MUSIC\\TUNE.MID\n\n\n"
            "song_C:\\MUSIC\\TUNE\n");
}

TEST(ConvertDelta, ReportsADivisionOfZeroAsTheOldRunTimeDid) {
  DelayCache cache;
  ConversionState state;
  state.tempo = 500000;
  state.delta = 5;
  try {
    convertDelta(state, cache);
    FAIL() << "no fault for a division of 0";
  } catch (const FloatingPointFault& fault) {
    EXPECT_EQ(fault.error, "Divide by 0");
  }
  state.delta = 0;
  try {
    convertDelta(state, cache);
    FAIL() << "no fault for 0 / 0";
  } catch (const FloatingPointFault& fault) {
    EXPECT_EQ(fault.error, "Domain");
  }
  state.qnote = 96;
  state.delta = 96;
  EXPECT_EQ(convertDelta(state, cache), 166);
}

TEST(ConvertDelta, RemembersConversionsOnlyForTheirOwnTempo) {
  DelayCache cache;
  ConversionState state;
  state.qnote = 96;
  state.delta = 96;
  state.tempo = 500000;
  EXPECT_EQ(convertDelta(state, cache), 166);
  state.tempo = 600000;
  EXPECT_EQ(convertDelta(state, cache), 200);
  state.delta = 96 + 1024;  // the same slot
  EXPECT_EQ(convertDelta(state, cache), 2333);
  state.delta = 96;
  EXPECT_EQ(convertDelta(state, cache), 200);
  state.delta = 0;
  EXPECT_EQ(convertDelta(state, cache), 0);
}

TEST(ConvertDelta, SumsPastThirtyTwoBitsAreNeverTakenForRememberedOnes) {
  // Put together as the remembered keys are, 2^32 + 288000 ticks at a tempo
  // of 0 or 1 would both read as 288000 ticks at a tempo of 1.
  DelayCache cache;
  ConversionState state;
  state.qnote = 96;
  state.tempo = 1;
  state.delta = 288000;
  EXPECT_EQ(convertDelta(state, cache), 1);
  state.delta = (std::uint64_t{1} << 32) + 288000;
  state.tempo = 0;
  EXPECT_EQ(convertDelta(state, cache), 0);
  state.tempo = 1;
  EXPECT_EQ(convertDelta(state, cache), 14914);
  EXPECT_EQ(convertDelta(state, cache), 14914);
  state.delta = 288000;
  EXPECT_EQ(convertDelta(state, cache), 1);
}

}  // namespace
}  // namespace notepack
