// Buffered text outputs for a run (log, error stream, song file), written to
// a file or to memory. Tests and the fuzzer run whole conversions in memory;
// the MIDI input is an InStream (byte_input.hpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "file_replacement.hpp"

namespace notepack {

// The decimal text of a number below 1000, four characters at a time so
// that the copy is one fixed move; the fourth is only filler.
struct SmallNumber {
  char left[4];   // "7   ": the digits first
  char right[4];  // "  7 ": aligned to three columns
  // Digits; unsigned, so that a call with width 0 needs no test of it.
  std::uint8_t length;
};
constexpr std::array<SmallNumber, 1000> makeSmallNumbers() {
  std::array<SmallNumber, 1000> numbers{};
  for (int value = 0; value < 1000; ++value) {
    SmallNumber& number = numbers[static_cast<std::size_t>(value)];
    const char digits[3] = {static_cast<char>('0' + value / 100),
                            static_cast<char>('0' + value / 10 % 10),
                            static_cast<char>('0' + value % 10)};
    number.length = value < 10 ? 1 : value < 100 ? 2 : 3;
    for (int i = 0; i < 4; ++i) {
      number.left[i] = i < number.length ? digits[3 - number.length + i] : ' ';
      number.right[i] = i < 3 - number.length || i == 3 ? ' ' : digits[i];
    }
  }
  return numbers;
}
inline constexpr std::array<SmallNumber, 1000> kSmallNumbers = makeSmallNumbers();

class OutStream {
 public:
  OutStream();
  ~OutStream();
  OutStream(const OutStream&) = delete;
  OutStream& operator=(const OutStream&) = delete;

  // Writes to a stream that the caller owns and closes (stdout, stderr),
  // before anything else writes to it: its own buffering is turned off.
  void attach(std::FILE* file);
  // Appends to a string that must outlive the stream.
  void attach(std::string* memory);
  // Opens a file for writing and owns it. A regular file is replaced only
  // when close() finds every write done (FileReplacement, written beside it
  // as NAME.XXXXXX and not flushed to the disk first: the promise is that a
  // run that does not finish leaves the old file, and waiting for the disk
  // would cost a large song a fifth of its run). On failure returns the error
  // number, or FileReplacement::kSameAsInput when `path` leads to `input`; 0
  // on success. `name` is the file's name in messages.
  int open(const std::string& path, std::string name, const std::optional<FileId>& input = {});

  void write(std::string_view text) {
    if (text.size() > capacity_ - used_) {
      writeLong(text);
      return;
    }
    std::memcpy(buffer_.get() + used_, text.data(), text.size());
    used_ += text.size();
  }
  void put(char c) {
    if (used_ == capacity_) makeRoom();
    buffer_[used_++] = c;
  }
  // `value` in decimal, right-aligned in `width` columns (at most 32) like
  // printf's %5u.
  void putUnsigned(std::uint64_t value, int width = 0) {
    char* start = reserve(64);
    advance(static_cast<std::size_t>(formatUnsigned(start, value, width) - start));
  }

  // Room for `size` bytes (at most 4096) at the end of the text, for callers
  // that format a whole line in place; advance() then keeps what they wrote.
  char* reserve(std::size_t size) {
    if (capacity_ - used_ < size) makeRoom();
    return buffer_.get() + used_;
  }
  void advance(std::size_t size) { used_ += size; }

  // Writes `value` at `out` as putUnsigned does; returns the end. It may
  // write up to three characters past the end, in room the caller reserved.
  static char* formatUnsigned(char* out, std::uint64_t value, int width) {
    // Most numbers of the log are below 1000: their text comes whole from a
    // table, in the two alignments that the log uses.
    if (value < kSmallNumbers.size()) {
      const SmallNumber& number = kSmallNumbers[value];
      if (width >= 3) {
        out = formatBlanks(out, width - 3);
        std::memcpy(out, number.right, 4);
        return out + 3;
      }
      if (width <= number.length) {
        std::memcpy(out, number.left, 4);
        return out + number.length;
      }
    }
    const int length = digitCount(value);
    out = formatBlanks(out, width - length);
    char* digit = out + length;
    while (value >= 100) {
      digit -= 2;
      std::memcpy(digit, kDigitPairs + 2 * (value % 100), 2);
      value /= 100;
    }
    if (value >= 10) {
      digit -= 2;
      std::memcpy(digit, kDigitPairs + 2 * value, 2);
    } else {
      *--digit = static_cast<char>('0' + value);
    }
    return out + length;
  }
  // Copies `text` to `out`; returns the end.
  static char* formatText(char* out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
  }

  // Hands the buffered text on to the target. False if any write so far has
  // failed; error() then gives the error number of the first failure.
  bool flush();
  // Flushes and, for an owned file, closes it, putting it in place if no
  // write failed. False if any write, the closing or the replacement failed.
  bool close();

  bool failed() const { return error_ != 0; }
  int error() const { return error_; }
  const std::string& name() const { return name_; }

 private:
  static constexpr const char* kDigitPairs =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  static int digitCount(std::uint64_t value) {
    // Delta-times of long notes have four or five digits.
    if (value < 10000) return value < 1000 ? (value < 100 ? (value < 10 ? 1 : 2) : 3) : 4;
    int length = 5;
    for (value /= 100000; value != 0; value /= 10) ++length;
    return length;
  }
  // `count` blanks at `out`, none if it is not positive; returns the end.
  static char* formatBlanks(char* out, int count) {
    if (count <= 0) return out;
    std::memset(out, ' ', static_cast<std::size_t>(count));
    return out + count;
  }

  // Large writes, so that no event costs a system call. The buffer starts
  // small and takes its full size the first time it fills: a small song's
  // three streams then live on the heap that the process has already, where
  // three full buffers would each be mapped and unmapped at every start.
  static constexpr std::size_t kCapacity = std::size_t{1} << 18;
  static constexpr std::size_t kFirstCapacity = std::size_t{1} << 12;

  static void unbuffer(std::FILE* file);
  // Text that does not fit in what is left of the buffer.
  void writeLong(std::string_view text);
  // Room for at least 4096 more bytes: the first time the buffer grows to
  // its full size, keeping its text, and after that it is flushed.
  void makeRoom();
  void grow();
  // Hands `size` bytes to the target, recording the first failure.
  void deliver(const char* data, std::size_t size);
  void writeAll(int fd, const char* data, std::size_t size);

  std::FILE* file_ = nullptr;    // an attached stream
  FileReplacement replacement_;  // the owned file, written through its descriptor
  std::string* memory_ = nullptr;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = kFirstCapacity;
  std::size_t used_ = 0;
  std::string name_;
  int error_ = 0;
};

// The platform's text for an error number, as a failed open reports it.
std::string errorText(int error);

}  // namespace notepack
