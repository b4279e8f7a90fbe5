// One file as the system knows it, whichever name (a hard or a symbolic
// link) led to it. Equal ids are the one test, everywhere, of whether two
// names are one file: an output that is one of the inputs, two outputs that
// are one file.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace notepack {

// What a tool says of an input that it reads more than once and finds
// different the second time.
inline constexpr const char* kFileChanged = "the file changed while it was read";

struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  bool regular = false;  // not part of the identity
  friend bool operator==(const FileId& a, const FileId& b) {
    return a.device == b.device && a.inode == b.inode;
  }
};

inline FileId fileIdOf(const struct stat& status) {
  return {status.st_dev, status.st_ino, S_ISREG(status.st_mode)};
}

// The file that `path` leads to ("-" stands for standard input), or none
// when there is no file to look at.
inline std::optional<FileId> fileIdOf(const std::string& path) {
  struct stat status {};
  const int got = path == "-" ? ::fstat(STDIN_FILENO, &status) : ::stat(path.c_str(), &status);
  if (got != 0) return std::nullopt;
  return fileIdOf(status);
}

}  // namespace notepack
