#include "own_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "fit_report.hpp"
#include "smf.hpp"
#include "tool_cli.hpp"

namespace notepack::midiprep {
namespace {

// A file opened for reading, closed when it goes out of scope. Its first
// block is read once at opening: a file of midiprep's is mostly smaller, so
// every look at it is then answered without another call.
class ReadOnly {
 public:
  explicit ReadOnly(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    // One call: a regular file gives fewer bytes than asked only at its end.
    if (fd_ < 0) return;
    const ssize_t got = ::pread(fd_, head_.data(), head_.size(), 0);
    held_ = got > 0 ? static_cast<std::size_t>(got) : 0;
  }
  ~ReadOnly() {
    if (fd_ >= 0) ::close(fd_);
  }
  ReadOnly(const ReadOnly&) = delete;
  ReadOnly& operator=(const ReadOnly&) = delete;

  // Reads `size` bytes at `offset`; false when the file holds fewer.
  bool readAt(std::uint64_t offset, char* bytes, std::size_t size) const {
    if (offset <= held_ && size <= held_ - offset) {
      std::memcpy(bytes, head_.data() + offset, size);
      return true;
    }
    // A first block read short is the whole file.
    if (held_ < head_.size()) return false;
    return readFrom(offset, bytes, size) == size;
  }
  bool isOpen() const { return fd_ >= 0; }

 private:
  // Up to `size` bytes at `offset`: how many there were.
  std::size_t readFrom(std::uint64_t offset, char* bytes, std::size_t size) const {
    std::size_t done = 0;
    while (done < size) {
      const ssize_t got =
          ::pread(fd_, bytes + done, size - done, static_cast<off_t>(offset + done));
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
    }
    return done;
  }

  int fd_;
  std::array<char, 4096> head_;
  std::size_t held_ = 0;  // bytes of head_ read
};

std::uint64_t bigEndian32(const char* bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[i]);
  return value;
}

// Walks the chunks from the header on, looking only at their heads: the
// mark follows the one track.
bool holdsMark(const ReadOnly& file) {
  char head[8];
  if (!file.readAt(0, head, sizeof head) || std::memcmp(head, kHeaderChunkType.data(), 4) != 0)
    return false;
  std::uint64_t offset = 8 + bigEndian32(head + 4);
  // A file of many chunks is not one of ours; there is no need to read on.
  for (int chunk = 0; chunk < 64 && file.readAt(offset, head, sizeof head); ++chunk) {
    if (std::string_view(head, 4) == kPreparedMarkType &&
        bigEndian32(head + 4) == kPreparedMarkData.size()) {
      char data[kPreparedMarkData.size()];
      return file.readAt(offset + 8, data, sizeof data) &&
             std::string_view(data, sizeof data) == kPreparedMarkData;
    }
    offset += 8 + bigEndian32(head + 4);
  }
  return false;
}

bool startsWith(const ReadOnly& file, std::string_view text) {
  std::string head(text.size(), '\0');
  return file.readAt(0, head.data(), head.size()) && head == text;
}

}  // namespace

bool writtenByMidiprep(const std::string& path, OwnKind kind) {
  const ReadOnly file(path);
  if (!file.isOpen()) return false;
  char first = 0;
  if (!file.readAt(0, &first, 1)) return true;  // empty
  return kind == OwnKind::kMidiFile ? holdsMark(file) : startsWith(file, kChangesTableHeader);
}

void refuseForeign(const std::string& path, OwnKind kind) {
  if (writtenByMidiprep(path, kind)) return;
  throw cli::Failure{"cannot write " + path +
                         ": it exists and was not written by midiprep; nothing written "
                         "(--force replaces it)",
                     cli::kFileStatus};
}

}  // namespace notepack::midiprep
