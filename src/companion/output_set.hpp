// Every output of one run of a companion tool, written as one. Each is
// opened before the run reads anything, written to a temporary file beside
// it, and the old files are replaced only once every output is complete: a
// run that fails on any output, or before, leaves every old file as it was
// and makes no new one. Through this the tools write every file they make.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "atomic_file.hpp"

namespace notepack::cli {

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
  // one that is one of `inputs` (see refuseInputAsOutput) or that its check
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
