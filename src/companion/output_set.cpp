#include "output_set.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "tool_cli.hpp"

namespace notepack::cli {
namespace {

namespace fs = std::filesystem;

// Where `path` leads, as a name: absolute, with the links that exist
// followed and "." and ".." taken out.
fs::path place(const std::string& path) {
  std::error_code ec;
  const fs::path full = fs::weakly_canonical(fs::absolute(path, ec), ec);
  return ec ? fs::path(path).lexically_normal() : full;
}

// Whether the two names lead to one file that writing one would destroy
// (a device or a pipe takes both).
bool oneFile(const std::string& a, const std::string& b) {
  struct stat x {};
  struct stat y {};
  const bool xThere = ::stat(a.c_str(), &x) == 0;
  const bool yThere = ::stat(b.c_str(), &y) == 0;
  if (xThere && yThere) {
    return x.st_dev == y.st_dev && x.st_ino == y.st_ino && S_ISREG(x.st_mode);
  }
  // A link to a file not made yet leads where the file will be.
  return xThere == yThere && place(linkTarget(a)) == place(linkTarget(b));
}

}  // namespace

void refuseSharedOutputs(std::span<const PlannedOutput> planned) {
  for (std::size_t a = 0; a < planned.size(); ++a) {
    for (std::size_t b = a + 1; b < planned.size(); ++b) {
      const PlannedOutput& x = planned[a];
      const PlannedOutput& y = planned[b];
      if (x.path.empty() || y.path.empty() || !oneFile(x.path, y.path)) continue;
      throw Failure{
          x.option + " " + x.path + " and " + y.option + " " + y.path + " are the same file",
          kUsageStatus};
    }
  }
}

OutputSet::OutputSet(std::span<const std::string> inputs, std::span<const PlannedOutput> planned) {
  refuseSharedOutputs(planned);
  files_.resize(planned.size());
  for (std::size_t i = 0; i < planned.size(); ++i) {
    const PlannedOutput& output = planned[i];
    if (output.path.empty()) continue;
    files_[i] = std::make_unique<AtomicFile>(output.path, inputs);
    // Only a file that the output is to replace is looked at, not one that
    // it is written into (standard output sent to a file).
    struct stat st {};
    if (output.mayReplace && files_[i]->replaces() && ::stat(output.path.c_str(), &st) == 0 &&
        S_ISREG(st.st_mode)) {
      output.mayReplace(output.path);
    }
  }
}

void OutputSet::commit() {
  for (const auto& file : files_)
    if (file) file->finish();
  for (const auto& file : files_)
    if (file) file->place();
}

}  // namespace notepack::cli
