#include "atomic_file.hpp"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "temporary_files.hpp"
#include "tool_cli.hpp"

namespace notepack::cli {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBufferSize = 64 * 1024;

[[noreturn]] void failOn(const std::string& path, int error) {
  throw Failure{"cannot write " + path + ": " + std::strerror(error != 0 ? error : EIO),
                kFileStatus};
}

// The descriptor that `path` names when it is a name of an open descriptor
// (/dev/stdout, /dev/fd/1, /proc/self/fd/1), else -1. Such a name must be
// written through the descriptor itself: its link leads to a pipe that has
// no name, or to the file that standard output was sent to, which must take
// the picture after the report rather than be replaced.
int descriptorNamed(const std::string& path) {
  if (path == "/dev/stdin") return 0;
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  for (const std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    if (path.size() <= prefix.size() || path.size() > prefix.size() + 6 ||
        path.compare(0, prefix.size(), prefix) != 0) {
      continue;
    }
    int fd = 0;
    for (std::size_t i = prefix.size(); i < path.size(); ++i) {
      if (path[i] < '0' || path[i] > '9') return -1;
      fd = fd * 10 + (path[i] - '0');
    }
    return fd;
  }
  return -1;
}

// Where `path` leads once every symbolic link is followed: a descriptor (see
// descriptorNamed), or the file; a link to a file that does not exist yet
// names the file that it would make.
struct Destination {
  std::string file;
  int descriptor = -1;
};

Destination followLinks(const std::string& path) {
  fs::path at = path;
  for (int hops = 0; hops < 40; ++hops) {
    if (const int fd = descriptorNamed(at.string()); fd >= 0) return {at.string(), fd};
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(at, ec))) return {at.string()};
    fs::path target = fs::read_symlink(at, ec);
    if (ec) failOn(path, ec.value());
    at = target.is_relative() ? at.parent_path() / target : target;
  }
  failOn(path, ELOOP);
}

// The permissions of a new file: what the umask leaves of rw-rw-rw-. The
// umask can only be read by setting it; no other thread makes files here.
mode_t newFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

std::string linkTarget(const std::string& path) {
  return followLinks(path).file;
}

void refuseInputAsOutput(const std::string& output, std::span<const std::string> inputs) {
  struct stat out {};
  if (::stat(output.c_str(), &out) != 0) return;  // it does not exist: not an input
  for (const std::string& input : inputs) {
    struct stat in {};
    const int got = input == "-" ? ::fstat(STDIN_FILENO, &in) : ::stat(input.c_str(), &in);
    if (got == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
      throw Failure{"cannot write " + output + ": it is the same file as the input " + input +
                        "; nothing written",
                    kFileStatus};
    }
  }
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

AtomicFile::AtomicFile(std::string path, std::span<const std::string> inputs)
    : path_(std::move(path)) {
  refuseInputAsOutput(path_, inputs);
  const Destination destination = followLinks(path_);
  if (destination.descriptor >= 0) {
    fd_ = ::fcntl(destination.descriptor, F_DUPFD_CLOEXEC, 0);
    if (fd_ < 0) failOn(path_, errno);
    return;
  }
  target_ = destination.file;
  struct stat old {};
  const bool exists = ::stat(target_.c_str(), &old) == 0;
  if (exists && S_ISDIR(old.st_mode)) failOn(path_, EISDIR);
  if (exists && !S_ISREG(old.st_mode)) {
    fd_ = ::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) failOn(path_, errno);
    return;
  }
  // A file that could not be opened for writing is not replaced either,
  // though the directory would let a new one take its place.
  if (exists && ::access(target_.c_str(), W_OK) != 0) failOn(path_, errno);
  // A hidden name beside the target.
  int error = 0;
  fd_ = temporary_.create(temporaryPattern(target_, "."), error);
  if (fd_ < 0) failOn(path_, error);
  // Owner and group as before where the system lets us (only root may give
  // a file away); anyone else's new file stays theirs, as an editor's does.
  if (exists && (old.st_uid != ::geteuid() || old.st_gid != ::getegid())) {
    [[maybe_unused]] const int ignored = ::fchown(fd_, old.st_uid, old.st_gid);
  }
  if (::fchmod(fd_, exists ? (old.st_mode & 07777) : newFileMode()) != 0) {
    // The destructor does not run for a constructor that throws; the
    // temporary's own does.
    const int fchmodError = errno;
    ::close(fd_);
    fd_ = -1;
    failOn(path_, fchmodError);
  }
}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) ::close(fd_);
}

void AtomicFile::write(std::string_view bytes) {
  if (fd_ < 0) failOn(path_, EBADF);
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
  return fd_;
}

void AtomicFile::drain() {
  writeOut(buffer_);
  buffer_.clear();
}

void AtomicFile::writeOut(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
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
  if (fd_ < 0 || finished_) failOn(path_, EBADF);
  drain();
  if (temporary_.exists() && ::fsync(fd_) != 0) fail(errno);
  const int fd = fd_;
  fd_ = -1;
  finished_ = true;
  if (::close(fd) != 0) failOn(path_, errno);
}

void AtomicFile::place() {
  if (!finished_) failOn(path_, EBADF);
  if (!temporary_.exists()) return;
  if (const int error = temporary_.putInPlace(target_); error != 0) failOn(path_, error);
}

void AtomicFile::commit() {
  finish();
  place();
}

}  // namespace notepack::cli
