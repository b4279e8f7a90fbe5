#include "byte_input.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace notepack {
InStream::InStream(std::span<const std::uint8_t> bytes)
    : next_(bytes.data()),
      end_(bytes.data() + bytes.size()),
      delivered_(bytes.size()),
      knownSize_(bytes.size()),
      memory_(bytes) {}

std::unique_ptr<InStream> InStream::windowAt(std::uint64_t offset, std::size_t block) const {
  if (fd_ < 0 && storage_) return nullptr;  // a file, closed
  auto window = std::make_unique<InStream>();
  window->knownSize_ = knownSize_;
  if (fd_ < 0) {
    // Bytes in memory: those from the offset, counted from the start.
    const std::size_t from =
        static_cast<std::size_t>(std::min<std::uint64_t>(offset, memory_.size()));
    window->memory_ = memory_;
    window->next_ = memory_.data() + from;
    window->end_ = memory_.data() + memory_.size();
    window->delivered_ = memory_.size();
    return window;
  }
  if (knownSize_ == 0) return nullptr;  // not a regular file: no place to read at
  window->fd_ = fd_;
  window->borrowed_ = true;
  window->block_ = std::clamp<std::size_t>(block, 16, kBlock);
  window->storage_ = std::make_unique_for_overwrite<std::uint8_t[]>(window->block_);
  window->next_ = window->end_ = window->storage_.get();
  window->place_ = offset;
  window->delivered_ = offset;
  window->fileId_ = fileId_;
  return window;
}

InStream::~InStream() {
  close();
}

InStream::InStream(InStream&& other) noexcept {
  *this = std::move(other);
}

InStream& InStream::operator=(InStream&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    ended_ = std::exchange(other.ended_, false);
    storage_ = std::move(other.storage_);
    next_ = std::exchange(other.next_, nullptr);
    end_ = std::exchange(other.end_, nullptr);
    delivered_ = std::exchange(other.delivered_, 0);
    knownSize_ = std::exchange(other.knownSize_, 0);
    fileId_ = std::exchange(other.fileId_, std::nullopt);
    borrowed_ = std::exchange(other.borrowed_, false);
    place_ = std::exchange(other.place_, 0);
    block_ = std::exchange(other.block_, kBlock);
    memory_ = std::exchange(other.memory_, {});
    sink_ = std::exchange(other.sink_, nullptr);
    recordFrom_ = std::exchange(other.recordFrom_, nullptr);
  }
  return *this;
}

int InStream::open(const std::string& path) {
  close();
  fileId_.reset();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno != 0 ? errno : ENOENT;
  // One look at the open file gives its size, whether it is a directory,
  // which opens for reading here but holds no bytes (refused as the failed
  // open that it is on other systems), and which file it is.
  struct stat status {};
  const bool looked = ::fstat(fd, &status) == 0;
  if (looked && S_ISDIR(status.st_mode)) {
    ::close(fd);
    return EISDIR;
  }
  fd_ = fd;
  ended_ = false;
  borrowed_ = false;
  memory_ = {};
  // A window's buffer may be smaller than a block.
  if (!storage_ || block_ != kBlock)
    storage_ = std::make_unique_for_overwrite<std::uint8_t[]>(kBlock);
  block_ = kBlock;
  next_ = end_ = storage_.get();
  delivered_ = 0;
  const bool sized = looked && S_ISREG(status.st_mode) && status.st_size >= 0;
  knownSize_ = sized ? static_cast<std::uint64_t>(status.st_size) : 0;
  fileId_ = looked ? std::optional<FileId>(fileIdOf(status)) : std::nullopt;
  return 0;
}

void InStream::close() {
  stopRecording();
  if (fd_ >= 0 && !borrowed_) ::close(fd_);
  fd_ = -1;
  delivered_ = consumed();  // what was taken stays counted
  next_ = end_ = nullptr;
}

std::size_t InStream::readSome(std::uint8_t* dest, std::size_t count) {
  if (ended_) return 0;
  ssize_t got = 0;
  do {
    got = borrowed_ ? ::pread(fd_, dest, count, static_cast<off_t>(place_))
                    : ::read(fd_, dest, count);
  } while (got < 0 && errno == EINTR);
  ended_ = got <= 0;
  if (ended_) return 0;
  place_ += static_cast<std::uint64_t>(got);
  return static_cast<std::size_t>(got);
}

bool InStream::refill() {
  if (fd_ < 0) return false;
  flushRecording();
  const std::size_t got = readSome(storage_.get(), block_);
  next_ = recordFrom_ = storage_.get();
  end_ = next_ + got;
  delivered_ += got;
  return got != 0;
}

const std::uint8_t* InStream::lookAcross(std::size_t count) {
  if (fd_ < 0 || count > block_) return nullptr;
  // What is left moves to the front, and the rest of the block fills up. A
  // pipe hands on what has arrived: it is read until the look is whole or
  // the input ends.
  flushRecording();
  std::size_t have = static_cast<std::size_t>(end_ - next_);
  std::memmove(storage_.get(), next_, have);
  recordFrom_ = storage_.get();
  std::size_t got = 0;
  do {
    got = readSome(storage_.get() + have, block_ - have);
    have += got;
    delivered_ += got;
  } while (got != 0 && have < count);
  next_ = storage_.get();
  end_ = next_ + have;
  return have >= count ? next_ : nullptr;
}

std::size_t InStream::readAcross(std::uint8_t* dest, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    if (next_ == end_ && !refill()) break;
    const std::size_t take = std::min(count - done, static_cast<std::size_t>(end_ - next_));
    std::copy(next_, next_ + take, dest + done);
    next_ += take;
    done += take;
  }
  return done;
}

bool skipTo(InStream& in, std::uint64_t offset) {
  while (in.consumed() < offset) {
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(offset - in.consumed(), InStream::kBlock));
    if (in.lookAhead(want) != nullptr) {
      in.skip(want);
    } else if (in.get() < 0) {
      return false;
    }
  }
  return true;
}

}  // namespace notepack
