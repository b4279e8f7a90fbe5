#include "song_replay.hpp"

#include <sys/stat.h>

#include "byte_input.hpp"
#include "delay.hpp"

namespace notepack::sngdump {

HeldRecords::HeldRecords(const std::vector<Record>& records) {
  for (const Record& r : records) add(r);
}

void HeldRecords::add(const Record& record) {
  const DelayBytes delay = encodeDelay(record.delay);
  bytes_.insert(bytes_.end(), delay.bytes.begin(), delay.bytes.begin() + delay.count);
  bytes_.push_back(record.status);
  bytes_.push_back(record.note);
}

void HeldRecords::play(const std::function<void(const Record&)>& take) const {
  Record record;
  std::int64_t time = 0;
  for (std::size_t i = 0; i < bytes_.size();) {
    const std::size_t delayBytes = delayHasSecondByte(bytes_[i]) ? 2 : 1;
    record.delay = decodeDelay(bytes_[i], delayBytes == 2 ? bytes_[i + 1] : 0);
    record.status = bytes_[i + delayBytes];
    record.note = bytes_[i + delayBytes + 1];
    time += record.delay;
    record.time = time;
    record.firstByte = i;
    i += delayBytes + 2;
    take(record);
  }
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

void FileReplay::play(const std::function<void(const Record&)>& take) const {
  InStream in;
  if (in.open(path_) != 0 || !in.fileId() || !(*in.fileId() == stamp_.id)) throw SongChanged{};
  const std::optional<FileStamp> now = fileStampOf(path_);
  if (!now || !sameStamp(*now, stamp_)) throw SongChanged{};
  RecordDigest digest;
  try {
    SongReader reader(in);
    Record record;
    while (reader.next(record)) {
      digest.add(record);
      take(record);
    }
  } catch (const SongError&) {
    throw SongChanged{};
  }
  if (!(digest == digest_)) throw SongChanged{};
}

}  // namespace notepack::sngdump
