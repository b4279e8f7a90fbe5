// An output file that is replaced only by complete work. A new or existing
// regular file is written to a temporary file beside it and renamed into
// place by commit(); until then the old file stays as it was, and a run that
// fails, throws or is ended by a signal that can be caught (see
// ending_signals.hpp) leaves no temporary file behind. An output that is not
// a regular file (/dev/null, /dev/stdout, a pipe, a device) is written in
// place and never replaced.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "temporary_files.hpp"

namespace notepack::cli {

// Throws Failure{kFileStatus} naming both files when `output` is the same
// file as one of `inputs`, by name, hard link or symbolic link ("-" stands for
// standard input). Call it before anything is written, so that a refused run
// leaves no trace.
void refuseInputAsOutput(const std::string& output, std::span<const std::string> inputs);

// Throws Failure{kFileStatus} when `output` is an existing regular file that
// is not empty and does not hold `marker` in its first kilobyte: a picture
// option given another kind of file by mistake (a song, a MIDI file) must
// not destroy it. `kind` names what the file would have to be.
void refuseOtherKind(const std::string& output, std::string_view marker, std::string_view kind);

// The file that `path` leads to once every symbolic link is followed; a link
// to a file that does not exist yet leads to the file that it would make.
std::string linkTarget(const std::string& path);

class AtomicFile {
 public:
  // Refuses `path` as refuseInputAsOutput does, then opens it for writing:
  // through symbolic links to their target, a temporary file in the target's
  // directory (".NAME.XXXXXX") with the replaced file's permissions (a new
  // file gets the umask's). A file that the user may not write is refused
  // even where the directory would let it be replaced. A Failure names
  // `path` and the system's reason.
  AtomicFile(std::string path, std::span<const std::string> inputs = {});
  // Without commit(): the temporary file is removed, the target untouched.
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Buffered; a Failure when the file does not take the bytes.
  void write(std::string_view bytes);
  // The descriptor, for a library that writes by itself (what write() has
  // buffered is written first). Do not close it; commit() does.
  int fd();
  // Writes what is buffered, makes it durable and closes it; a Failure
  // leaves the old file as it was. Then place() renames it over the old file.
  // OutputSet finishes every output of a run before it places any.
  void finish();
  void place();
  // finish() and place() in one, for a file that is the only output.
  void commit();

  const std::string& path() const { return path_; }
  // Whether the output is replaced by a new file (else written in place).
  bool replaces() const { return temporary_.exists(); }

 private:
  void drain();
  // Writes all of `bytes` to the temporary file; a failure ends the run.
  void writeOut(std::string_view bytes);
  [[noreturn]] void fail(int error);

  std::string path_;     // as given, for messages
  std::string target_;   // after symbolic links
  Temporary temporary_;  // none when written in place
  std::string buffer_;
  int fd_ = -1;
  bool finished_ = false;
};

}  // namespace notepack::cli
