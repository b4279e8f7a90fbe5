#include "output.hpp"

#include <cerrno>
#include <cstring>

#include "tool_cli.hpp"

namespace notepack::cli {
namespace {

// Large enough that a listing costs few system calls, small enough that a
// stream that fails is noticed soon after it does.
constexpr std::size_t kBufferSize = 64 * 1024;

}  // namespace

Output::Output(std::FILE* file, std::string name) : file_(file), name_(std::move(name)) {
  buffer_.reserve(kBufferSize);
}

Output::Output(std::string* text) : text_(text) {}

Output::~Output() {
  if (file_ == nullptr || failed_ || buffer_.empty()) return;
  try {
    drain();
  } catch (const Failure&) {
    // Nobody is left to tell; flush() is the checked way.
  }
}

void Output::write(std::string_view text) {
  if (failed_) return;
  if (text_ != nullptr) {
    text_->append(text);
    return;
  }
  if (buffer_.size() + text.size() > kBufferSize) drain();
  if (text.size() >= kBufferSize) {
    buffer_.assign(text);
    drain();
    return;
  }
  buffer_.append(text);
}

void Output::flush() {
  if (file_ != nullptr && !failed_) drain();
}

void Output::drain() {
  // fflush after each block: fwrite alone may keep the bytes in the FILE's
  // own buffer, where a full disk would show only at exit.
  errno = 0;
  const bool written = std::fwrite(buffer_.data(), 1, buffer_.size(), file_) == buffer_.size() &&
                       std::fflush(file_) == 0;
  buffer_.clear();
  if (written) return;
  failed_ = true;
  const int error = errno != 0 ? errno : EIO;
  std::clearerr(file_);
  throw Failure{"cannot write " + name_ + ": " + std::strerror(error), kFileStatus};
}

}  // namespace notepack::cli
