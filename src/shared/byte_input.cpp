#include "byte_input.hpp"

#include <stdio.h>
#include <sys/stat.h>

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
    file_ = std::exchange(other.file_, nullptr);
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
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return errno != 0 ? errno : ENOENT;
  // One look at the open file gives its size, whether it is a directory,
  // which opens for reading here but holds no bytes (refused as the failed
  // open that it is on other systems), and which file it is.
  struct stat status {};
  const bool looked = ::fstat(::fileno(file), &status) == 0;
  if (looked && S_ISDIR(status.st_mode)) {
    std::fclose(file);
    return EISDIR;
  }
  // This stream reads in blocks of its own: a buffer of the C library would
  // only cost a look at the file and an allocation.
  std::setvbuf(file, nullptr, _IONBF, 0);
  file_ = file;
  if (!storage_) storage_ = std::make_unique_for_overwrite<std::uint8_t[]>(kBlock);
  next_ = end_ = storage_.get();
  delivered_ = 0;
  const bool sized = looked && S_ISREG(status.st_mode) && status.st_size >= 0;
  knownSize_ = sized ? static_cast<std::uint64_t>(status.st_size) : 0;
  fileId_ = looked ? std::optional<FileId>(fileIdOf(status)) : std::nullopt;
  return 0;
}

void InStream::close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  delivered_ = consumed();  // what was taken stays counted
  next_ = end_ = nullptr;
}

bool InStream::refill() {
  if (file_ == nullptr) return false;
  const std::size_t got = std::fread(storage_.get(), 1, kBlock, file_);
  next_ = storage_.get();
  end_ = next_ + got;
  delivered_ += got;
  return got != 0;
}

const std::uint8_t* InStream::lookAcross(std::size_t count) {
  if (file_ == nullptr || count > kBlock) return nullptr;
  // What is left moves to the front, and the rest of the block fills up.
  const auto left = static_cast<std::size_t>(end_ - next_);
  std::memmove(storage_.get(), next_, left);
  const std::size_t got = std::fread(storage_.get() + left, 1, kBlock - left, file_);
  next_ = storage_.get();
  end_ = next_ + left + got;
  delivered_ += got;
  return left + got >= count ? next_ : nullptr;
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
