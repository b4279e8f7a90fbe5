// Text that a companion tool writes to a stream, buffered, with every write
// checked: a stream that cannot take it ends the run with a message instead
// of a silent loss and a status of 0. Numbers are formatted straight into
// the buffer, so that a listing of millions of lines costs no printf call
// per line or per field.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace notepack::cli {

// The widest column that putRight and putLeft pad to.
inline constexpr std::size_t kWidest = 16;
// The most characters of a 64-bit number in decimal, its sign counted, and
// a few more: the digits are moved a fixed number of bytes at a time.
inline constexpr std::size_t kNumberSize = 24;

namespace detail {

inline constexpr char kBlanks[kWidest + 1] = "                ";

// "00" to "99", so that the digits are made two at a time.
inline constexpr auto kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (std::size_t i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// The decimal digits of `value`, made from the last: they end at `end`,
// and the first is returned.
inline char* digitsBefore(char* end, std::uint64_t value) {
  char* first = end;
  for (; value >= 100; value /= 100) {
    first -= 2;
    std::memcpy(first, &kDigitPairs[value % 100 * 2], 2);
  }
  if (value >= 10) {
    first -= 2;
    std::memcpy(first, &kDigitPairs[value * 2], 2);
  } else {
    *--first = static_cast<char>('0' + value);
  }
  return first;
}

}  // namespace detail

// Writers for a line put together in Output::room(): each writes at `at`
// and returns where the next piece goes. Copies of a fixed size (blanks,
// digits) cost a store or two, where a call to memset or memcpy for a few
// bytes would cost more than the number itself, so they may write past the
// end they return, within kNumberSize + kWidest bytes.

// `text` as it is.
inline char* putText(char* at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

// `text` left-aligned in `width` columns (up to kWidest), blanks after it.
inline char* putLeft(char* at, std::string_view text, std::size_t width) {
  std::memcpy(at + text.size(), detail::kBlanks, kWidest);
  putText(at, text);
  return at + std::max(text.size(), std::min(width, kWidest));
}

inline char* putUnsigned(char* at, std::uint64_t value) {
  std::array<char, 2 * kNumberSize> digits{};
  char* end = digits.data() + kNumberSize;
  const char* first = detail::digitsBefore(end, value);
  std::memcpy(at, first, kNumberSize);
  return at + (end - first);
}

// `value` right-aligned in `width` columns (up to kWidest), blanks before it.
inline char* putRight(char* at, std::int64_t value, std::size_t width) {
  std::array<char, 2 * kNumberSize> digits{};
  char* end = digits.data() + kNumberSize;
  const std::uint64_t magnitude = value < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(value)
                                            : static_cast<std::uint64_t>(value);
  char* first = detail::digitsBefore(end, magnitude);
  if (value < 0) *--first = '-';
  const auto size = static_cast<std::size_t>(end - first);
  const std::size_t lead = std::min(width > size ? width - size : 0, kWidest);
  std::memcpy(at, detail::kBlanks, kWidest);
  std::memcpy(at + lead, first, kNumberSize);
  return at + lead + size;
}

class Output {
 public:
  // Writes to `file`, named `name` ("standard output") in messages.
  Output(std::FILE* file, std::string name);
  // Appends everything to `*text`, for tests; never fails.
  explicit Output(std::string* text);
  // Flushes what is left, ignoring a failure: flush() is where it is seen.
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Throws Failure{"cannot write NAME: reason"} when the stream refuses the
  // text. After the first failure the stream takes nothing more and reports
  // nothing more, so one run gives one message.
  void write(std::string_view text) {
    if (text.size() <= kRoom) {
      char* at = room(text.size());
      std::memcpy(at, text.data(), text.size());
      commit(at + text.size());
    } else {
      writeLarge(text);
    }
  }
  Output& operator<<(std::string_view text) {
    write(text);
    return *this;
  }
  void put(char c) {
    char* at = room(1);
    *at = c;
    commit(at + 1);
  }
  // Whole numbers in decimal, as printf's %lld and %llu write them.
  void writeInt(std::int64_t value) { writeRight(value, 0); }
  void writeUnsigned(std::uint64_t value) {
    char* at = room(kNumberSize);
    commit(putUnsigned(at, value));
  }
  // `value` right-aligned in `width` columns, blanks before it (%*lld).
  void writeRight(std::int64_t value, std::size_t width);
  // `text` left-aligned in `width` columns, blanks after it (%-*s).
  void writeLeft(std::string_view text, std::size_t width);
  // `value` with `decimals` digits after the point (0 to 6), rounded as
  // printf's %.*f rounds; with `sign`, a + before values that are not negative (%+.*f).
  void writeFixed(double value, int decimals, bool sign = false);

  // The most that one piece put together in place may take.
  static constexpr std::size_t kRoom = 384;
  // Space for `size` bytes (at most kRoom) at the end of the buffer, for a
  // line put together in place with the put* functions below; commit()
  // then takes the bytes up to `end`. Nothing else may be written between.
  char* room(std::size_t size) {
    if (text_ == nullptr && !failed_) {
      if (used_ + size > capacity_) drain();
      return buffer_.get() + used_;
    }
    return scratch_.data();
  }
  void commit(const char* end) {
    if (text_ != nullptr) {
      text_->append(scratch_.data(), static_cast<std::size_t>(end - scratch_.data()));
    } else if (!failed_) {
      used_ = static_cast<std::size_t>(end - buffer_.get());
    }
  }

  // Hands the buffered text to the stream and checks that it took it.
  void flush();
  bool failed() const { return failed_; }

 private:
  void writeLarge(std::string_view text);
  // Hands the buffer to the stream, then `extra`, and checks both.
  void drain(std::string_view extra = {});

  std::FILE* file_ = nullptr;
  std::string* text_ = nullptr;
  std::string name_;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
  // Where pieces for a string or a failed stream are put together.
  std::array<char, kRoom> scratch_{};
  bool failed_ = false;
};

}  // namespace notepack::cli
