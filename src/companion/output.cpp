#include "output.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "fixed_text.hpp"
#include "tool_cli.hpp"

namespace notepack::cli {
namespace {

// Large enough that a listing costs few system calls, small enough that a
// stream that fails is noticed soon after it does.
constexpr std::size_t kBufferSize = 64 * 1024;

}  // namespace

Output::Output(std::FILE* file, std::string name)
    : file_(file),
      name_(std::move(name)),
      // Not cleared: a short report touches only the first of its pages.
      buffer_(new char[kBufferSize]),
      capacity_(kBufferSize) {}

Output::Output(std::string* text) : text_(text) {}

Output::~Output() {
  if (file_ == nullptr || failed_ || used_ == 0) return;
  try {
    drain();
  } catch (const Failure&) {
    // Nobody is left to tell; flush() is the checked way.
  }
}

void Output::writeRight(std::int64_t value, std::size_t width) {
  if (width <= kWidest) {
    char* at = room(kNumberSize + kWidest);
    commit(putRight(at, value, width));
    return;
  }
  // Wider than any column of the reports: the digits, then the blanks
  // before them.
  std::array<char, kNumberSize + kWidest> digits{};
  const auto size = static_cast<std::size_t>(putRight(digits.data(), value, 0) - digits.data());
  writeLeft("", width > size ? width - size : 0);
  write({digits.data(), size});
}

void Output::writeLeft(std::string_view text, std::size_t width) {
  write(text);
  for (std::size_t blanks = width > text.size() ? width - text.size() : 0; blanks > 0;) {
    const std::size_t piece = std::min(blanks, kWidest);
    char* at = room(kWidest);
    commit(putLeft(at, "", piece));
    blanks -= piece;
  }
}

void Output::writeFixed(double value, int decimals, bool sign) {
  std::array<char, kLongestFixedText + 1> digits;
  char* first = digits.data();
  if (sign && !(value < 0) && !std::signbit(value)) *first++ = '+';
  const char* end = fixedText(first, value, decimals);
  write({digits.data(), static_cast<std::size_t>(end - digits.data())});
}

void Output::writeLarge(std::string_view text) {
  if (failed_) return;
  if (text_ != nullptr) {
    text_->append(text);
    return;
  }
  if (used_ + text.size() <= capacity_) {
    std::memcpy(buffer_.get() + used_, text.data(), text.size());
    used_ += text.size();
    return;
  }
  if (text.size() >= capacity_) {
    drain(text);
    return;
  }
  drain();
  std::memcpy(buffer_.get(), text.data(), text.size());
  used_ = text.size();
}

void Output::flush() {
  if (file_ != nullptr && !failed_) drain();
}

void Output::drain(std::string_view extra) {
  // fflush after each block: fwrite alone may keep the bytes in the FILE's
  // own buffer, where a full disk would show only at exit.
  errno = 0;
  const bool written = std::fwrite(buffer_.get(), 1, used_, file_) == used_ &&
                       std::fwrite(extra.data(), 1, extra.size(), file_) == extra.size() &&
                       std::fflush(file_) == 0;
  used_ = 0;
  if (written) return;
  failed_ = true;
  const int error = errno != 0 ? errno : EIO;
  std::clearerr(file_);
  throw Failure{"cannot write " + name_ + ": " + std::strerror(error), kFileStatus};
}

}  // namespace notepack::cli
