#include "output_set.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "tool_cli.hpp"

namespace notepack::cli {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBufferSize = 64 * 1024;

// A companion's outputs: hidden while they are written, and written through
// the descriptor that a name such as /dev/stdout stands for.
constexpr ReplacementOptions kOutputFile = {.prefix = ".", .throughDescriptors = true};

[[noreturn]] void failOn(const std::string& path, int error) {
  throw Failure{"cannot write " + path + ": " + std::strerror(error != 0 ? error : EIO),
                kFileStatus};
}

// Where `path` leads, as a name: absolute, with the links that exist
// followed and "." and ".." taken out.
fs::path place(const std::string& path) {
  std::error_code ec;
  const fs::path full = fs::weakly_canonical(fs::absolute(path, ec), ec);
  return ec ? fs::path(path).lexically_normal() : full;
}

// The file that `path` leads to once every symbolic link is followed; a link
// to a file that does not exist yet leads to the file that it would make.
std::string linkTarget(const std::string& path) {
  LinkEnd end;
  followLinks(path, true, end);
  return end.file;
}

// Whether the two names lead to one file that writing one would destroy
// (a device or a pipe takes both).
bool oneFile(const std::string& a, const std::string& b) {
  const std::optional<FileId> x = fileIdOf(a);
  const std::optional<FileId> y = fileIdOf(b);
  if (x && y) return *x == *y && x->regular;
  // A link to a file not made yet leads where the file will be.
  return x.has_value() == y.has_value() && place(linkTarget(a)) == place(linkTarget(b));
}

}  // namespace

AtomicFile::AtomicFile(std::string path, std::span<const std::string> inputs)
    : path_(std::move(path)) {
  // The inputs that are there, and the names they were given.
  std::vector<FileId> files;
  std::vector<std::size_t> given;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (const std::optional<FileId> file = fileIdOf(inputs[i])) {
      files.push_back(*file);
      given.push_back(i);
    }
  }
  const int error = replacement_.open(path_, files, kOutputFile);
  if (error == FileReplacement::kSameAsInput) {
    throw Failure{"cannot write " + path_ + ": it is the same file as the input " +
                      inputs[given[replacement_.sameInput()]] + "; nothing written",
                  kFileStatus};
  }
  if (error != 0) failOn(path_, error);
}

void AtomicFile::write(std::string_view bytes) {
  if (replacement_.fd() < 0) failOn(path_, EBADF);
  if (buffer_.size() + bytes.size() > kBufferSize) drain();
  if (bytes.size() >= kBufferSize) {
    // A large block goes out as it is: a copy in the buffer would double
    // the memory that a whole file written at once takes.
    writeOut(bytes);
    return;
  }
  buffer_.append(bytes);
  if (buffer_.size() >= kBufferSize) drain();
}

int AtomicFile::fd() {
  drain();
  return replacement_.fd();
}

void AtomicFile::drain() {
  writeOut(buffer_);
  buffer_.clear();
}

void AtomicFile::writeOut(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(replacement_.fd(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail(n < 0 ? errno : EIO);
    done += static_cast<std::size_t>(n);
  }
}

void AtomicFile::fail(int error) {
  buffer_.clear();
  failOn(path_, error);
}

void AtomicFile::finish() {
  if (replacement_.fd() < 0) failOn(path_, EBADF);
  drain();
  if (const int error = replacement_.finish(); error != 0) failOn(path_, error);
}

void AtomicFile::place() {
  if (const int error = replacement_.place(); error != 0) failOn(path_, error);
}

void AtomicFile::commit() {
  finish();
  place();
}

void refuseOtherKind(const std::string& output, std::string_view marker, std::string_view kind) {
  // What standard output was sent to is the user's choice, added to, not replaced.
  if (descriptorNamed(output) >= 0) return;
  struct stat st {};
  if (::stat(output.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return;
  const int fd = ::open(output.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;  // what cannot be read is reported when it is written
  char head[1024];
  const ssize_t got = ::read(fd, head, sizeof head);
  ::close(fd);
  if (got < 0 || std::string_view(head, static_cast<std::size_t>(got)).find(marker) !=
                     std::string_view::npos) {
    return;
  }
  throw Failure{"cannot write " + output + ": it exists and is not " + std::string(kind) +
                    "; nothing written (remove it first to replace it)",
                kFileStatus};
}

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
