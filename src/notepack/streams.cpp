#include "streams.hpp"

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace notepack {

OutStream::OutStream() : buffer_(std::make_unique_for_overwrite<char[]>(kFirstCapacity)) {}

OutStream::~OutStream() {
  // An owned file that no one closed is unfinished work: it is discarded
  // with the replacement, and the old file stays.
  if (replacement_.fd() < 0) close();
}

void OutStream::attach(std::FILE* file) {
  close();
  file_ = file;
  unbuffer(file);
}

void OutStream::unbuffer(std::FILE* file) {
  // This stream buffers already: a second buffer in the C library would
  // split every block into several system calls.
  std::setvbuf(file, nullptr, _IONBF, 0);
}

void OutStream::attach(std::string* memory) {
  close();
  memory_ = memory;
}

int OutStream::open(const std::string& path, std::string name, const std::optional<FileId>& input) {
  close();
  name_ = std::move(name);
  return replacement_.open(path, input ? std::span(&*input, 1) : std::span<const FileId>());
}

void OutStream::makeRoom() {
  if (capacity_ < kCapacity) {
    grow();
  } else {
    flush();
  }
}

void OutStream::grow() {
  auto grown = std::make_unique_for_overwrite<char[]>(kCapacity);
  std::memcpy(grown.get(), buffer_.get(), used_);
  buffer_ = std::move(grown);
  capacity_ = kCapacity;
}

void OutStream::writeLong(std::string_view text) {
  if (capacity_ < kCapacity) grow();
  if (text.size() > capacity_ - used_) flush();
  if (text.size() >= capacity_) {
    deliver(text.data(), text.size());
    return;
  }
  std::memcpy(buffer_.get() + used_, text.data(), text.size());
  used_ += text.size();
}

void OutStream::deliver(const char* data, std::size_t size) {
  if (memory_ != nullptr) {
    memory_->append(data, size);
  } else if (const int fd = replacement_.fd(); fd >= 0 && error_ == 0) {
    writeAll(fd, data, size);
  } else if (file_ != nullptr && size != 0 && error_ == 0) {
    errno = 0;
    if (std::fwrite(data, 1, size, file_) != size || std::fflush(file_) != 0) {
      error_ = errno != 0 ? errno : EIO;
    }
  }
}

bool OutStream::flush() {
  deliver(buffer_.get(), used_);
  used_ = 0;
  return error_ == 0;
}

void OutStream::writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t done = ::write(fd, data, size);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      error_ = done < 0 && errno != 0 ? errno : EIO;
      return;
    }
    data += done;
    size -= static_cast<std::size_t>(done);
  }
}

bool OutStream::close() {
  flush();
  if (replacement_.fd() >= 0) {
    // The song is kept, and put in place, only when every write reached it.
    int error = replacement_.finish();
    if (error == 0 && error_ == 0) error = replacement_.place();
    replacement_.discard();
    if (error_ == 0) error_ = error;
  }
  file_ = nullptr;
  memory_ = nullptr;
  return error_ == 0;
}

std::string errorText(int error) {
  return std::generic_category().message(error);
}

}  // namespace notepack
