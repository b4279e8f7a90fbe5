#include "song_replay.hpp"

#include <sys/stat.h>

#include <array>

#include "byte_input.hpp"
#include "delay.hpp"

namespace notepack::sngdump {
namespace {

// Records gathered into a run, handed on whenever it fills and at the end.
// A run of 64 (1.5 KB) costs one call for every 64 records, which is nothing
// beside their work; a larger one was cleared at each of the picture's walks
// of the song, most of it for nothing on a small song.
class RecordRun {
 public:
  explicit RecordRun(const RecordRuns& take) : take_(take) {}
  // The place of the next record, handing the full run on first.
  Record& next() {
    if (count_ == records_.size()) {
      take_(records_);
      count_ = 0;
    }
    return records_[count_++];
  }
  // Hands on the rest, less the last `unused` places taken.
  void finish(std::size_t unused = 0) {
    take_(std::span<const Record>(records_.data(), count_ - unused));
  }

 private:
  const RecordRuns& take_;
  std::array<Record, 64> records_{};
  std::size_t count_ = 0;
};

}  // namespace

HeldRecords::HeldRecords(const std::vector<Record>& records) {
  for (const Record& r : records) add(r);
}

void HeldRecords::add(const Record& record) {
  const DelayBytes delay = encodeDelay(record.delay);
  bytes_.insert(bytes_.end(), delay.bytes.begin(), delay.bytes.begin() + delay.count);
  bytes_.push_back(record.status);
  bytes_.push_back(record.note);
}

void HeldRecords::play(const RecordRuns& take) const {
  RecordRun run(take);
  std::int64_t time = 0;
  for (std::size_t i = 0; i < bytes_.size();) {
    Record& record = run.next();
    const std::size_t delayBytes = delayHasSecondByte(bytes_[i]) ? 2 : 1;
    record.delay = decodeDelay(bytes_[i], delayBytes == 2 ? bytes_[i + 1] : 0);
    record.status = bytes_[i + delayBytes];
    record.note = bytes_[i + delayBytes + 1];
    time += record.delay;
    record.time = time;
    record.firstByte = i;
    i += delayBytes + 2;
  }
  run.finish();
}

std::optional<FileStamp> fileStampOf(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return FileStamp{fileIdOf(status), status.st_size, status.st_mtim};
}

namespace {

bool sameStamp(const FileStamp& a, const FileStamp& b) {
  return a.id == b.id && a.size == b.size && a.modified.tv_sec == b.modified.tv_sec &&
         a.modified.tv_nsec == b.modified.tv_nsec;
}

}  // namespace

void FileReplay::play(const RecordRuns& take) const {
  InStream in;
  if (in.open(path_) != 0 || !in.fileId() || !(*in.fileId() == stamp_.id)) throw SongChanged{};
  const std::optional<FileStamp> now = fileStampOf(path_);
  if (!now || !sameStamp(*now, stamp_)) throw SongChanged{};
  RecordDigest digest;
  try {
    SongReader reader(in);
    RecordRun run(take);
    while (true) {
      Record& record = run.next();
      if (!reader.next(record)) break;
      digest.add(record);
    }
    run.finish(1);
  } catch (const SongError&) {
    throw SongChanged{};
  }
  if (!(digest == digest_)) throw SongChanged{};
}

}  // namespace notepack::sngdump
