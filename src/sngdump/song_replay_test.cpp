/*
 * Checks that a song's records come back unchanged on replay, from packed bytes in memory and from
 * a file read a second time. The file cases make a first read that keeps a stamp and a digest,
 * alter the file in one way, then expect the replay to throw SongChanged. Some cases put the size
 * and time back so that the stamp cannot give the change away and the records have to.
 */
#include "song_replay.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "byte_input.hpp"
#include "process.hpp"

namespace notepack::sngdump {
namespace {

namespace fs = std::filesystem;

const std::string kHead =
    ";;\n;; Output from NOTEPACK\n;; \n;;\n;; Input File - TUNE.MID\n\n\nsong_TUNE\n";
// Six records across two lines: one-byte delays, and the two-byte delay
// $80,$A6 (166 units).
const std::string kSong = kHead +
                          "        DB   $00,$90,$3C,$00,$90,$40,$00,$90,$43,$80,$A6,$80,$3C,$00,"
                          "$80,$40\n        DB   $00,$80,$43\n";

// Copies each record out, because a replay may refill the same storage for its next run.
std::vector<Record> played(const SongReplay& replay) {
  std::vector<Record> records;
  forEachReplayed(replay, [&](const Record& r) { records.push_back(r); });
  return records;
}

// Records compare whole: delay, status, note, time and first byte.
void expectSame(const std::vector<Record>& got, const std::vector<Record>& expected) {
  // Stops here on a length mismatch, so the loop below cannot index past the shorter list.
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE("record " + std::to_string(i));
    EXPECT_EQ(got[i].delay, expected[i].delay);
    EXPECT_EQ(got[i].status, expected[i].status);
    EXPECT_EQ(got[i].note, expected[i].note);
    EXPECT_EQ(got[i].time, expected[i].time);
    EXPECT_EQ(got[i].firstByte, expected[i].firstByte);
  }
}

TEST(SongReplay, HeldRecordsPlayBackAsTheSongHoldsThem) {
  const std::vector<Record> read = readSongText(kSong).records;
  // The longest delays of each form, one and two bytes.
  std::vector<Record> longest = {{127, 0x90, 60, 127, 0},
                                 {128, 0x80, 60, 255, 3},
                                 {32767, 0x9F, 127, 33022, 7},
                                 {0, 0x8F, 127, 33022, 11}};
  // The expected values follow from the packing. Times are running sums: 127 + 128 = 255, then 255
  // + 32767 = 33022. First bytes advance by 3 for a one-byte delay and by 4 for a two-byte one: 0,
  // 3, 7, 11.
  for (const auto& records : {read, longest}) {
    HeldRecords held;
    for (const Record& r : records) held.add(r);
    expectSame(played(held), records);
    // Played as often as asked, the same each time.
    expectSame(played(held), records);
  }
  // With no bytes held, the replay still hands on one run, an empty one, which yields no record.
  expectSame(played(HeldRecords()), {});
}

// The first read of a song file, as sngdump makes it: the file's stamp and
// the records' digest.
FileReplay firstRead(const fs::path& path) {
  InStream in;
  EXPECT_EQ(in.open(path.string()), 0);
  SongReader reader(in);
  RecordDigest digest;
  Record record;
  while (reader.next(record)) digest.add(record);
  // A missing stamp fails the test without stopping it, so value_or supplies an empty one to build
  // the replay from.
  const std::optional<FileStamp> stamp = fileStampOf(path.string());
  EXPECT_TRUE(stamp.has_value());
  return FileReplay(path.string(), stamp.value_or(FileStamp{}), digest);
}

// Sets the time of change of `path` back to that of `from`, so that only the
// records can tell.
void keepTime(const fs::path& path, const struct stat& from) {
  // The order is fixed by utimensat: access time first, then modification time. Only the second is
  // part of the stamp.
  const struct timespec times[2] = {from.st_atim, from.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(SongReplay, ReadsAFileAgainAndFindsWhereItChanged) {
  const struct {
    const char* name;
    std::function<void(const fs::path&)> change;  // none: left alone
  } cases[] = {
      {"left alone", nullptr},
      {"a record changed, the size and time kept",
       [](const fs::path& path) {
         struct stat before {};
         ASSERT_EQ(::stat(path.c_str(), &before), 0);
         std::string text = kSong;
         // Three characters for three keep the size. The first record's note goes from 60 to 62,
         // which only the digest shows, so the throw comes after every record has been handed on.
         text.replace(text.find("$3C"), 3, "$3E");
         testing::writeFile(path, text);
         keepTime(path, before);
       }},
      {"the text changed into no song, the size and time kept",
       [](const fs::path& path) {
         struct stat before {};
         ASSERT_EQ(::stat(path.c_str(), &before), 0);
         std::string text = kSong;
         // A SongError from the reader surfaces as SongChanged too, so callers have one failure to
         // handle.
         text.replace(text.find("$90"), 3, "$70");
         testing::writeFile(path, text);
         keepTime(path, before);
       }},
      {"a record added",
       [](const fs::path& path) {
         // Drops the final newline so that the new record continues the last DB line. The size now
         // differs, which is found before any record is played.
         testing::writeFile(path, kSong.substr(0, kSong.size() - 1) + ",$00,$90,$3C\n");
       }},
      {"its time of change only",
       [](const fs::path& path) {
         struct stat before {};
         ASSERT_EQ(::stat(path.c_str(), &before), 0);
         struct timespec later[2] = {before.st_atim, before.st_mtim};
         // The bytes stay the same, so the stamp's time alone has to cause the throw.
         later[1].tv_sec += 10;
         ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
       }},
      {"replaced by a copy",
       [](const fs::path& path) {
         // Written beside the song and renamed over it, so the path names another file with equal
         // contents.
         testing::writeFile(path.string() + ".new", kSong);
         fs::rename(path.string() + ".new", path);
       }},
      {"removed", [](const fs::path& path) { fs::remove(path); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const fs::path path = dir.path() / "TUNE.SNG";
    testing::writeFile(path, kSong);
    // Has to precede the change: the stamp and digest taken here are what the later replay is held
    // to.
    const FileReplay replay = firstRead(path);
    if (!c.change) {
      expectSame(played(replay), readSongText(kSong).records);
      continue;
    }
    c.change(path);
    EXPECT_THROW(played(replay), SongChanged);
  }
}

}  // namespace
}  // namespace notepack::sngdump
