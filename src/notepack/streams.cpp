#include "streams.hpp"

#include <cerrno>
#include <system_error>

namespace notepack {

OutStream::OutStream() : buffer_(std::make_unique_for_overwrite<char[]>(kFirstCapacity)) {}

OutStream::~OutStream() {
  // An owned file that no one closed is unfinished work: it is discarded
  // with the replacement, and the old file stays.
  if (!owned_) close();
}

void OutStream::attach(std::FILE* file) {
  close();
  file_ = file;
  owned_ = false;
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

int OutStream::open(const std::string& path, std::string name, const std::string& input) {
  close();
  name_ = std::move(name);
  const int error = replacement_.open(path, input);
  if (error != 0) return error;
  file_ = replacement_.file();
  owned_ = true;
  unbuffer(file_);
  return 0;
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

bool OutStream::close() {
  flush();
  if (file_ != nullptr && owned_) {
    const int error = replacement_.finish(error_ == 0);
    if (error_ == 0) error_ = error;
  }
  file_ = nullptr;
  owned_ = false;
  memory_ = nullptr;
  return error_ == 0;
}

std::string errorText(int error) {
  return std::generic_category().message(error);
}

}  // namespace notepack
