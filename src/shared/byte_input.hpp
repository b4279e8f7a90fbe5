// Buffered byte input, read from a file or from memory, in fixed blocks so
// that nothing grows with the size of the input. The converter reads its MIDI
// file through it; the companion tools' readers do too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>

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
  std::size_t read(std::uint8_t* dest, std::size_t count) {
    if (static_cast<std::size_t>(end_ - next_) >= count) {
      std::memcpy(dest, next_, count);
      next_ += count;
      return count;
    }
    return readAcross(dest, count);
  }

  // The next `count` bytes where the buffer holds them all, else null: hot
  // readers look at them without a check per byte, then skip() what they used.
  const std::uint8_t* peek(std::size_t count) const {
    return static_cast<std::size_t>(end_ - next_) >= count ? next_ : nullptr;
  }
  void skip(std::size_t count) { next_ += count; }

  // Bytes taken from the input so far.
  std::uint64_t consumed() const { return delivered_ - static_cast<std::uint64_t>(end_ - next_); }

 private:
  bool refill();
  // A block read that needs more than the buffer holds.
  std::size_t readAcross(std::uint8_t* dest, std::size_t count);

  std::FILE* file_ = nullptr;
  // The read block, allocated without being cleared: clearing it would touch
  // all of its pages at every start, though a small file fills one of them.
  std::unique_ptr<std::uint8_t[]> storage_;
  const std::uint8_t* next_ = nullptr;
  const std::uint8_t* end_ = nullptr;
  std::uint64_t delivered_ = 0;  // bytes brought into view, taken or not
};

}  // namespace notepack
