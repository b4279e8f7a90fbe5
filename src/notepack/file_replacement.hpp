// An output file that is replaced only by complete work. A regular file, or
// one that does not exist yet, is written to a temporary file in its own
// directory and renamed over it when the work is kept; a run killed by a
// signal on the way removes the temporary file and leaves the old one as it
// was. Anything else (a device such as /dev/null, a pipe) is written in place,
// as it cannot be replaced by a file.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstdio>
#include <string>

#include "ending_signals.hpp"

namespace notepack {

class FileReplacement {
 public:
  FileReplacement() = default;
  // Discards work that was not kept.
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Opens `path` for writing. A symbolic link is followed: its target is
  // what gets replaced, and the link stays. Returns 0, or the error number
  // that opening the file itself for writing would give, or kSameAsInput
  // when `path` leads to the file that `input` names (if not empty), which
  // the work must not replace while it reads it. Only one replacement may be
  // open at a time in a process.
  int open(const std::string& path, const std::string& input = {});
  // A value that no error number takes.
  static constexpr int kSameAsInput = -1;

  // The stream to write to while open, else null.
  std::FILE* file() const { return file_; }

  // Closes the stream. With `keep`, the written text takes the place of the
  // old file, with the old file's permissions (a new file gets those that
  // creating it would give under the umask); without, the old file stays.
  // Returns 0 or the error number of the first step that failed, in which
  // case the old file stays too.
  int finish(bool keep);

 private:
  // Arms the handlers of the signals that end a run, each unless it is
  // ignored, and disarms them again.
  void armSignals();
  void disarmSignals();

  std::FILE* file_ = nullptr;
  std::string target_;      // the file that the work replaces, links followed
  bool replacing_ = false;  // a temporary file is written, not the target
  mode_t mode_ = 0;         // the permissions that the result gets
  uid_t owner_ = 0;
  gid_t group_ = 0;
  struct sigaction previous_[kEndingSignals.size()] = {};  // the actions the handlers took over
  bool armed_[kEndingSignals.size()] = {};
};

}  // namespace notepack
