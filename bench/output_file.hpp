// What the benchmark's file generators share beyond the test builders: the
// head of a track chunk written in pieces, and an output file whose every
// write is checked, a failure said once under the generator's name.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>

#include "midi_build.hpp"
#include "smf.hpp"

namespace notepack::bench {

// The head of a track chunk whose events take `length` bytes, for a track
// that is written after its head rather than built whole.
inline testing::Bytes trackHead(std::uint32_t length) {
  testing::Bytes out;
  testing::appendText(out, kTrackChunkType);
  testing::appendBig(out, length, 4);
  return out;
}

// A file written in pieces.
class OutputFile {
 public:
  OutputFile(const char* program, const char* path)
      : program_(program), path_(path), file_(std::fopen(path, "wb")) {
    if (file_ == nullptr) {
      std::fprintf(stderr, "%s: cannot write %s: %s\n", program, path, std::strerror(errno));
    }
  }
  ~OutputFile() {
    if (file_ != nullptr) std::fclose(file_);
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool isOpen() const { return file_ != nullptr; }

  // Writes the bytes; false from the first write that fails on.
  bool write(std::span<const std::uint8_t> bytes) {
    ok_ = ok_ && std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size();
    return ok_;
  }

  // Closes the file; false, and said, when the close or a write failed.
  bool close() {
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (closed && ok_) return true;
    std::fprintf(stderr, "%s: cannot write %s\n", program_, path_);
    return false;
  }

 private:
  const char* program_;
  const char* path_;
  std::FILE* file_;
  bool ok_ = true;
};

}  // namespace notepack::bench
