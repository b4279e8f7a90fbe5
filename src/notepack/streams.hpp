// Buffered byte streams for a run: the MIDI input, read from a file or from
// memory, and the text outputs (log, error stream, song file), written to a
// file or to memory. Tests and the fuzzer run whole conversions in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace notepack {

class InStream {
 public:
  InStream() = default;
  // Reads the given bytes, which must outlive the stream.
  explicit InStream(std::span<const std::uint8_t> bytes);
  ~InStream();
  InStream(const InStream&) = delete;
  InStream& operator=(const InStream&) = delete;
  InStream(InStream&& other) noexcept;
  InStream& operator=(InStream&& other) noexcept;

  // Opens a file for binary reading. On failure returns the error number
  // (a directory is refused too); 0 on success.
  int open(const std::string& path);
  void close();

  // The next byte, or -1 at the end of the input.
  int get() {
    if (next_ == end_ && !refill()) return -1;
    return *next_++;
  }

  // A block read: copies up to `count` bytes and returns how many there were.
  // Fewer than asked means the input has ended.
  std::size_t read(std::uint8_t* dest, std::size_t count);

  // Bytes taken from the input so far.
  std::uint64_t consumed() const { return delivered_ - static_cast<std::uint64_t>(end_ - next_); }

 private:
  bool refill();

  std::FILE* file_ = nullptr;
  std::vector<std::uint8_t> storage_;
  const std::uint8_t* next_ = nullptr;
  const std::uint8_t* end_ = nullptr;
  std::uint64_t delivered_ = 0;  // bytes brought into view, taken or not
};

class OutStream {
 public:
  OutStream() = default;
  ~OutStream();
  OutStream(const OutStream&) = delete;
  OutStream& operator=(const OutStream&) = delete;

  // Writes to a stream that the caller owns and closes (stdout, stderr).
  void attach(std::FILE* file);
  // Appends to a string that must outlive the stream.
  void attach(std::string* memory);
  // Creates or empties a file and owns it. On failure returns the error
  // number; 0 on success. `name` is the file's name in messages.
  int open(const std::string& path, std::string name);

  void write(std::string_view text) {
    buffer_.append(text);
    if (buffer_.size() >= kFlushSize) flush();
  }
  void put(char c) {
    buffer_.push_back(c);
    if (buffer_.size() >= kFlushSize) flush();
  }
  // `value` in decimal, right-aligned in `width` columns like printf's %5u.
  void putUnsigned(std::uint64_t value, int width = 0);

  // Hands the buffered text on to the target. False if any write so far has
  // failed; error() then gives the error number of the first failure.
  bool flush();
  // Flushes and, for an owned file, closes it. False as flush() is.
  bool close();

  bool isOpen() const { return file_ != nullptr || memory_ != nullptr; }
  bool failed() const { return error_ != 0; }
  int error() const { return error_; }
  const std::string& name() const { return name_; }

 private:
  static constexpr std::size_t kFlushSize = std::size_t{1} << 16;

  std::FILE* file_ = nullptr;
  bool owned_ = false;
  std::string* memory_ = nullptr;
  std::string buffer_;
  std::string name_;
  int error_ = 0;
};

// The platform's text for an error number, as a failed open reports it.
std::string errorText(int error);

}  // namespace notepack
