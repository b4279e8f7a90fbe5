// Buffered byte input, read from a file or from memory, in fixed blocks so
// that nothing grows with the size of the input. The converter reads its MIDI
// file through it; the companion tools' readers do too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "file_id.hpp"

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

  // A stream of this one's input from byte `offset` on, with a buffer of
  // its own of `block` bytes (at most kBlock): of a regular file, read
  // through the same open file at its own place (pread), of bytes in
  // memory, those from `offset`. consumed() counts from the input's start.
  // Many such streams read one file side by side; this one must outlive
  // them and is left where it stands. Null for a pipe or a closed stream.
  std::unique_ptr<InStream> windowAt(std::uint64_t offset, std::size_t block) const;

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

  // The next `count` bytes (at most kBlock), read in from the file where the
  // buffer holds fewer; null where the input ends first. Nothing is taken:
  // readers look ahead at what follows before they decide how to read it.
  const std::uint8_t* lookAhead(std::size_t count) {
    return static_cast<std::size_t>(end_ - next_) >= count ? next_ : lookAcross(count);
  }

  // Copies every byte taken from now on into `sink`, until stopRecording():
  // a reader that checks an input keeps its bytes a block at a time, not
  // with a copy per byte. `sink` must outlive the recording.
  void record(std::vector<std::uint8_t>& sink) {
    sink_ = &sink;
    recordFrom_ = next_;
  }
  void stopRecording() {
    flushRecording();
    sink_ = nullptr;
  }

  // Bytes taken from the input so far.
  std::uint64_t consumed() const { return delivered_ - static_cast<std::uint64_t>(end_ - next_); }

  // The size of the whole input where it is known (bytes in memory, a
  // regular file), else 0: readers size their storage by it, never trust it.
  std::uint64_t knownSize() const { return knownSize_; }
  // The file being read, from the look that open() took at it; none for
  // bytes in memory. An output is told apart from the input by it.
  const std::optional<FileId>& fileId() const { return fileId_; }

  // The size of the blocks read from a file.
  static constexpr std::size_t kBlock = std::size_t{1} << 16;

 private:
  bool refill();
  // A block read that needs more than the buffer holds.
  std::size_t readAcross(std::uint8_t* dest, std::size_t count);
  // A look ahead past the end of the buffer.
  const std::uint8_t* lookAcross(std::size_t count);
  // Reads up to `count` bytes at `dest`; 0 at the end of the file or on an
  // error, which the readers take as the input's end, from then on.
  std::size_t readSome(std::uint8_t* dest, std::size_t count);

  // Read through read() itself: a short read hands on what there is, where
  // a stream of the C library would ask once more for the rest of the block
  // and, at the end of a small file, make one more call to find none.
  int fd_ = -1;
  // A read found the end (or failed): later ones are not tried, so a
  // terminal's end of input is not waited for twice.
  bool ended_ = false;
  // The read block, allocated without being cleared: clearing it would touch
  // all of its pages at every start, though a small file fills one of them.
  std::unique_ptr<std::uint8_t[]> storage_;
  const std::uint8_t* next_ = nullptr;
  const std::uint8_t* end_ = nullptr;
  std::uint64_t delivered_ = 0;  // bytes brought into view, taken or not
  std::uint64_t knownSize_ = 0;
  std::optional<FileId> fileId_;
  // A window (windowAt) reads the file of another stream, whose descriptor
  // it does not close, at its own place, in blocks of its own size.
  bool borrowed_ = false;
  std::uint64_t place_ = 0;  // of a window on a file: where its next read starts
  std::size_t block_ = kBlock;
  // Bytes in memory: where they start, for a window on them.
  std::span<const std::uint8_t> memory_;
  // While recording: where the bytes taken are copied, and the first byte
  // in the buffer not yet copied.
  std::vector<std::uint8_t>* sink_ = nullptr;
  const std::uint8_t* recordFrom_ = nullptr;
  // The bytes taken since the last copy, into the sink, before the buffer
  // that holds them changes.
  void flushRecording() {
    if (sink_ != nullptr && next_ > recordFrom_) sink_->insert(sink_->end(), recordFrom_, next_);
    recordFrom_ = next_;
  }
};

// Takes `in` on to byte `offset` of its input, which it has not passed;
// false where the input ends first.
bool skipTo(InStream& in, std::uint64_t offset);

}  // namespace notepack
