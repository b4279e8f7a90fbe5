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
      knownSize_(bytes.size()) {}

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
  if (!storage_) storage_ = std::make_unique_for_overwrite<std::uint8_t[]>(kBlock);
  next_ = end_ = storage_.get();
  delivered_ = 0;
  const bool sized = looked && S_ISREG(status.st_mode) && status.st_size >= 0;
  knownSize_ = sized ? static_cast<std::uint64_t>(status.st_size) : 0;
  fileId_ = looked ? std::optional<FileId>(fileIdOf(status)) : std::nullopt;
  return 0;
}

void InStream::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  delivered_ = consumed();  // what was taken stays counted
  next_ = end_ = nullptr;
}

std::size_t InStream::readSome(std::uint8_t* dest, std::size_t count) {
  if (ended_) return 0;
  ssize_t got = 0;
  do {
    got = ::read(fd_, dest, count);
  } while (got < 0 && errno == EINTR);
  ended_ = got <= 0;
  return ended_ ? 0 : static_cast<std::size_t>(got);
}

bool InStream::refill() {
  if (fd_ < 0) return false;
  const std::size_t got = readSome(storage_.get(), kBlock);
  next_ = storage_.get();
  end_ = next_ + got;
  delivered_ += got;
  return got != 0;
}

const std::uint8_t* InStream::lookAcross(std::size_t count) {
  if (fd_ < 0 || count > kBlock) return nullptr;
  // What is left moves to the front, and the rest of the block fills up. A
  // pipe hands on what has arrived: it is read until the look is whole or
  // the input ends.
  std::size_t have = static_cast<std::size_t>(end_ - next_);
  std::memmove(storage_.get(), next_, have);
  std::size_t got = 0;
  do {
    got = readSome(storage_.get() + have, kBlock - have);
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

}  // namespace notepack
