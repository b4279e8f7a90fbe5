// Every output of one run of a companion tool, written as one. Each is
// opened before the run reads anything, written to a temporary file beside
// it (".NAME.XXXXXX", see file_replacement.hpp), and the old files are
// replaced only once every output is complete: a run that fails on any
// output, or before, leaves every old file as it was and makes no new one.
// Through this the tools write every file they make.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "file_replacement.hpp"

namespace notepack::cli {

// One output of the set. A name of an open descriptor (/dev/stdout,
// /dev/fd/N) is written through that descriptor, after what was written to
// it already; an output that is no regular file is written in place and
// never replaced. A Failure{kFileStatus} names the path and the system's
// reason.
class AtomicFile {
 public:
  // Refuses `path` when it is one of `inputs` ("-" stands for standard
  // input) by name, hard link or symbolic link, then opens it (see
  // FileReplacement::open).
  explicit AtomicFile(std::string path, std::span<const std::string> inputs = {});

  // Buffered; a Failure when the file does not take the bytes.
  void write(std::string_view bytes);
  // The descriptor, for a library that writes by itself (what write() has
  // buffered is written first). Do not close it; finish() does.
  int fd();
  // Writes what is buffered and closes it; a Failure leaves the old file as
  // it was. Then place() renames it over the old file. Without both, the old
  // file stays and the work is removed.
  void finish();
  void place();
  // finish() and place() in one, for a file that is the only output.
  void commit();

  const std::string& path() const { return path_; }
  // Whether the output is replaced by a new file (else written in place).
  bool replaces() const { return replacement_.replaces(); }

 private:
  void drain();
  // Writes all of `bytes`; a failure ends the run.
  void writeOut(std::string_view bytes);
  [[noreturn]] void fail(int error);

  std::string path_;  // as given, for messages
  FileReplacement replacement_;
  std::string buffer_;
};

// Throws Failure{kFileStatus} when `output` is an existing regular file that
// is not empty and does not hold `marker` in its first kilobyte: a picture
// option given another kind of file by mistake (a song, a MIDI file) must
// not destroy it. `kind` names what the file would have to be.
void refuseOtherKind(const std::string& output, std::string_view marker, std::string_view kind);

// Throws a Failure when the existing regular file `path` is not one that an
// output may replace (a file of another kind, one that the tool did not
// write). Not called for a new file or a device.
using ReplaceCheck = std::function<void(const std::string& path)>;

struct PlannedOutput {
  std::string option;         // what the command line calls it, for messages
  std::string path;           // empty when the output is not asked for
  ReplaceCheck mayReplace{};  // none: any regular file may be replaced
};

class OutputSet {
 public:
  // Refuses as bad usage two outputs that are one file (one name after the
  // links are followed, or one file by its inode); then, output by output,
  // one that is one of `inputs` (see AtomicFile) or that its check
  // refuses; then opens each. A Failure leaves nothing behind.
  OutputSet(std::span<const std::string> inputs, std::span<const PlannedOutput> planned);

  // The output planned at `index`, or null when it was not asked for.
  AtomicFile* operator[](std::size_t index) { return files_[index].get(); }

  // Finishes every output (a Failure then leaves every old file), then puts
  // each in its place. Only a rename can fail after the first one is done,
  // and renames beside the target do not fail for want of room.
  void commit();

 private:
  std::vector<std::unique_ptr<AtomicFile>> files_;
};

// The bad-usage check of OutputSet's constructor on its own: two of
// `planned` that are one file.
void refuseSharedOutputs(std::span<const PlannedOutput> planned);

}  // namespace notepack::cli
