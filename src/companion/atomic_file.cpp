#include "atomic_file.hpp"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

#include "ending_signals.hpp"
#include "tool_cli.hpp"

namespace notepack::cli {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBufferSize = 64 * 1024;

// The temporary files that a signal must not leave behind. This is process
// state on purpose: a signal handler can reach nothing else, and may only
// read plain memory and call async-signal-safe functions such as unlink().
// A slot's path is complete before `used` is set, and `used` is lock-free.
struct CleanupSlot {
  std::atomic<bool> used{false};
  char path[PATH_MAX] = {};
};
constexpr int kSlots = 16;
CleanupSlot cleanupSlots[kSlots];
std::atomic<bool> handlersInstalled{false};

extern "C" void removeTemporariesAndDie(int signal) {
  for (CleanupSlot& slot : cleanupSlots) {
    if (slot.used.load()) ::unlink(slot.path);
  }
  // SA_RESETHAND has put back the default action: once this handler returns,
  // the signal ends the process as it would have without us.
  ::raise(signal);
}

void installHandlers() {
  if (handlersInstalled.exchange(true)) return;
  for (const int signal : kEndingSignals) {
    struct sigaction old {};
    if (::sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = removeTemporariesAndDie;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    ::sigaction(signal, &action, nullptr);
  }
}

// A free slot holding `path`, or -1 when none is left.
int registerTemporary(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    CleanupSlot& slot = cleanupSlots[i];
    if (slot.used.load()) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.used.store(true);
    return i;
  }
  return -1;
}

void unregisterTemporary(int slot) {
  if (slot >= 0) cleanupSlots[slot].used.store(false);
}

[[noreturn]] void failOn(const std::string& path, int error) {
  throw Failure{"cannot write " + path + ": " + std::strerror(error != 0 ? error : EIO),
                kFileStatus};
}

// The file that `path` names once every symbolic link is followed; a link to
// a file that does not exist yet names the file that it would make.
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
  const fs::path target = target_;
  const fs::path directory = target.has_parent_path() ? target.parent_path() : fs::path(".");
  // A hidden name beside the target; mkstemp fills in the X's.
  std::string hidden = ".";
  hidden += target.filename().string();
  hidden += ".XXXXXX";
  std::string name = (directory / hidden).string();
  {
    const EndingSignalsHeld held;  // no signal between making the file and listing it
    installHandlers();
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) failOn(path_, errno);
    temp_ = name;
    slot_ = registerTemporary(temp_);
  }
  if (slot_ < 0) {
    ::close(fd_);
    fd_ = -1;
    ::unlink(temp_.c_str());
    failOn(path_, ENAMETOOLONG);
  }
  if (exists) {
    // Owner and group as before where the system lets us (only root may
    // give a file away); the permissions in any case.
    if (::fchown(fd_, old.st_uid, old.st_gid) != 0) {
      // A file of another owner is replaced by one of ours, as an editor does.
    }
  }
  if (::fchmod(fd_, exists ? (old.st_mode & 07777) : newFileMode()) != 0) {
    // The destructor does not run for a constructor that throws.
    const int error = errno;
    ::close(fd_);
    ::unlink(temp_.c_str());
    unregisterTemporary(slot_);
    failOn(path_, error);
  }
}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
  unregisterTemporary(slot_);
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

void AtomicFile::commit() {
  if (fd_ < 0 || committed_) failOn(path_, EBADF);
  drain();
  if (!temp_.empty() && ::fsync(fd_) != 0) fail(errno);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) failOn(path_, errno);
  if (temp_.empty()) {
    committed_ = true;
    return;
  }
  if (::rename(temp_.c_str(), target_.c_str()) != 0) failOn(path_, errno);
  committed_ = true;
  unregisterTemporary(slot_);
  slot_ = -1;
}

}  // namespace notepack::cli
