// Writing a file safely: the one mechanism under every file that a tool of
// the project writes. A regular file, or one that does not exist yet, is
// written to a temporary file beside it (its symbolic links followed to the
// file they lead to, which keeps the links) and renamed over it only when
// the caller puts the work in place; the replaced file's permissions, and
// its owner and group where the system lets us, carry over. Until then the
// old file stays as it was, and a signal that ends the run (see
// ending_signals.hpp) removes the temporary file on its way. Anything that is
// no regular file (a device, a pipe) is written in place, as it cannot be
// replaced by one. Errors come back as error numbers, for each tool to word
// as it does. The work is not flushed to the disk before the rename: every
// file the tools write is made again from its inputs, and the rename alone
// keeps a reader from ever seeing half of it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "file_id.hpp"

namespace notepack {

// The longest name of one directory entry that the file systems we write
// to take.
inline constexpr std::size_t kLongestName = 255;

// "DIR/PREFIXNAME.XXXXXX": a name beside `target` for a temporary file, the
// X's to be replaced by letters and digits. NAME is the target's own name,
// cut short where the whole would not fit in one directory entry, so that a
// target of the longest name still has a temporary beside it.
std::string temporaryPattern(std::string_view target, std::string_view prefix);

// The descriptor that `path` names when it is a name of an open descriptor
// (/dev/stdin, /dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N), else
// -1.
int descriptorNamed(std::string_view path);

// Where a name leads once every symbolic link is followed.
struct LinkEnd {
  std::string file;     // the name at the end of the links
  int descriptor = -1;  // see followLinks
  bool exists = false;  // whether `file` names a file; `status` is then its own
  struct stat status {};
};

// Follows the symbolic links from `path`, as many as the system itself
// follows. A link to a file that does not exist yet ends at the file that it
// would make; a link of /proc that leads to no name (a pipe) ends at
// itself. With `descriptors`, a name of an open descriptor on the way (see
// descriptorNamed) ends the walk, with that descriptor in the result.
// Returns 0 or the error number.
int followLinks(const std::string& path, bool descriptors, LinkEnd& end);

// How a replacement is made, as each tool needs it.
struct ReplacementOptions {
  // Put before the target's name in the temporary's: "" leaves the work in
  // plain sight beside its target, "." hides it.
  std::string_view prefix;
  // A name of an open descriptor is written through that descriptor: its
  // link leads to a pipe that has no name, or to the file that standard
  // output was sent to, which must take the output after what was written
  // there already rather than be replaced.
  bool throughDescriptors = false;
};

// For a process that ends soon after its last output is in place (each
// tool's main): the handlers that remove temporary files, once installed,
// stay until the process ends rather than going with the last temporary and
// coming back with the next. With no temporary listed a handler only ends
// the process by its signal, as the default action does, so every signal
// ends the run as before; what goes is two system calls for each ending
// signal at every output.
void keepCleanupHandlersToExit();

class FileReplacement {
 public:
  FileReplacement() = default;
  // Discards work that was not put in place.
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Opens `path` for writing. Returns 0; or the error number that opening
  // the file itself for writing would give (a file that the user may not
  // write is refused, though its directory would let it be replaced); or
  // kSameAsInput when `path` leads to one of `inputs` (by sameInput()),
  // which the work must not replace while it reads it. At most 16
  // replacements of a process are open at once (EMFILE beyond).
  int open(const std::string& path, std::span<const FileId> inputs = {},
           const ReplacementOptions& options = {});
  // A value that no error number takes.
  static constexpr int kSameAsInput = -1;
  // After kSameAsInput: the index of that input.
  std::size_t sameInput() const { return sameInput_; }

  // The descriptor to write to while open, else -1.
  int fd() const { return fd_; }
  // Whether the work goes to a temporary file that is to replace the target
  // (else it is written in place).
  bool replaces() const { return slot_ >= 0; }

  // Closes the file. Returns 0 or the error
  // number, in which case the work cannot be put in place any more.
  int finish();
  // Renames the finished work over the target (nothing to do for a file
  // written in place). Returns 0 or the error number; the old file then
  // stays.
  int place();
  // Closes what is open and removes the work that was not put in place.
  void discard();

 private:
  int openInPlace(const LinkEnd& end);
  int createTemporary(const LinkEnd& end, std::string_view prefix);
  int copyOwnership(const struct stat& old);
  // Takes the temporary out of the list that a signal's handler reads.
  void forget();

  int fd_ = -1;
  bool finished_ = false;
  std::string target_;     // the file that the work replaces, links followed
  std::string temporary_;  // the work's own name
  int slot_ = -1;          // in the list that the signal handler reads
  std::size_t sameInput_ = 0;
};

}  // namespace notepack
