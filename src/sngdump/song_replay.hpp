// A song's note records played again from the start, as often as a picture
// needs them: a picture's layout needs the whole song before its first note
// is drawn, and its parts are drawn one after another, so the records are
// walked once for each, never held as notes. A song file is read again from
// its file; a song from a pipe is held in its own bytes, 3 or 4 a record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "file_id.hpp"
#include "song_reader.hpp"

namespace notepack::sngdump {

// A replay found records other than those first read: the file changed in
// between.
struct SongChanged {};

// A fingerprint of records in their order, to tell a song read again from
// one that changed in between without holding either.
class RecordDigest {
 public:
  void add(const Record& record) {
    const std::uint64_t word = static_cast<std::uint64_t>(record.delay) << 16 |
                               std::uint64_t{record.status} << 8 | record.note;
    value_ = (value_ ^ word) * 0x100000001B3u;
    ++count_;
  }
  friend bool operator==(const RecordDigest&, const RecordDigest&) = default;

 private:
  std::uint64_t value_ = 0xCBF29CE484222325u;
  std::size_t count_ = 0;
};

// Records taken in runs of some hundreds, so that a walk pays for one call
// a run, not one a record.
using RecordRuns = std::function<void(std::span<const Record>)>;

class SongReplay {
 public:
  virtual ~SongReplay() = default;
  // Every record again, in order, to `take`. Throws SongChanged where they
  // are not the records first read, found at the latest after the last
  // one; a taker that meets more than the first read found throws it too.
  virtual void play(const RecordRuns& take) const = 0;
};

// Every record that `replay` plays, one at a time to `take`.
template <typename Take>
void forEachReplayed(const SongReplay& replay, Take take) {
  replay.play([&](std::span<const Record> records) {
    for (const Record& record : records) take(record);
  });
}

// Records in memory as they are, for tests and songs made in memory.
class RecordList : public SongReplay {
 public:
  explicit RecordList(std::vector<Record> records) : records_(std::move(records)) {}
  void play(const RecordRuns& take) const override { take(records_); }

 private:
  std::vector<Record> records_;
};

// Records held in memory as the song holds them, in 3 or 4 bytes each (the
// delay's one or two bytes, the status and the note).
class HeldRecords : public SongReplay {
 public:
  HeldRecords() = default;
  explicit HeldRecords(const std::vector<Record>& records);
  void add(const Record& record);
  void play(const RecordRuns& take) const override;

 private:
  std::vector<std::uint8_t> bytes_;
};

// Which version of a file was read: it, its size and when it last changed.
struct FileStamp {
  FileId id;
  off_t size = 0;
  std::timespec modified{};
};

// The stamp of the file that `path` names now; none when it cannot be looked
// at.
std::optional<FileStamp> fileStampOf(const std::string& path);

// A song file read again, which must be the very file and records of the
// first read: the same file, size and time of change, then the same records.
class FileReplay : public SongReplay {
 public:
  FileReplay(std::string path, const FileStamp& stamp, const RecordDigest& digest)
      : path_(std::move(path)), stamp_(stamp), digest_(digest) {}
  void play(const RecordRuns& take) const override;

 private:
  std::string path_;
  FileStamp stamp_;
  RecordDigest digest_;
};

}  // namespace notepack::sngdump
