// Temporary files written beside the files they are to replace, and their
// removal when a signal ends the run. This is the core that every tool's
// safe replacement of a file stands on: the name of the temporary file, its
// creation, and the list that a signal handler reads to remove what a run
// leaves unfinished. Errors are returned as error numbers, for each tool to
// word as it does.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace notepack {

// The longest name of one directory entry that the file systems we write
// to take.
inline constexpr std::size_t kLongestName = 255;

// "DIR/PREFIXNAME.XXXXXX": a name beside `target` for a temporary file, the
// X's to be replaced by createTemporary(). NAME is the target's own name,
// cut short where the whole would not fit in one directory entry, so that a
// target of the longest name still has a temporary beside it.
std::string temporaryPattern(std::string_view target, std::string_view prefix);

// A temporary file that a signal that ends the run removes; see
// ending_signals.hpp for the signals. The handlers are installed when the
// first one is made, for each signal that is not ignored.
class Temporary {
 public:
  Temporary() = default;
  // Removes the file unless it was put in place.
  ~Temporary();
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;

  // Creates a new file from `pattern` (see temporaryPattern) that did not
  // exist before, for writing, with permissions 0600; returns its
  // descriptor, or -1 with the error number in `error`. At most 16
  // temporaries of a process exist at once (EMFILE beyond).
  int create(std::string pattern, int& error);
  // Renames the file over `target`; returns 0 or the error number, in which
  // case the file is still there for the destructor to remove.
  int putInPlace(const std::string& target);

  const std::string& name() const { return name_; }
  bool exists() const { return slot_ >= 0; }

 private:
  void forget();

  std::string name_;
  int slot_ = -1;  // in the list that the signal handler reads
};

}  // namespace notepack
