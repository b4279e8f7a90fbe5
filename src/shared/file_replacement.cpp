#include "file_replacement.hpp"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ending_signals.hpp"

namespace notepack {
namespace {

// The temporary files that a signal must not leave behind, and which of the
// ending signals our handler holds. This is process state on purpose: a
// signal handler can reach nothing else, and may only read plain memory and
// call async-signal-safe functions such as unlink(). A slot's path is
// complete before `used` is set, and `used` is lock-free; the rest changes
// only with the signals held. Only names that this process made are listed,
// so no run removes another's. The handlers are there while any temporary
// is, and go with the last, so that a process that has put its work in
// place ends by a signal as it would have without us; a process that ends
// soon after may keep them (keepCleanupHandlersToExit), as they then end it
// in the same way.
struct CleanupSlot {
  std::atomic<bool> used{false};
  char path[PATH_MAX] = {};
};
constexpr int kSlots = 16;
struct Cleanup {
  CleanupSlot slots[kSlots];
  bool armed[kEndingSignals.size()] = {};
  int live = 0;             // slots in use
  bool handlersIn = false;  // armSignals ran and disarmSignals did not since
  bool keepHandlers = false;
};
Cleanup cleanup;

// Installed with SA_RESETHAND and SA_NODEFER: the default action is back and
// the signal is not blocked, so raising it again ends the process by it, and
// whoever waits for it sees that signal. unlink and raise are
// async-signal-safe.
extern "C" void removeTemporariesAndEnd(int signal) {
  for (CleanupSlot& slot : cleanup.slots) {
    if (slot.used.load()) ::unlink(slot.path);
  }
  ::raise(signal);
}

void armSignals() {
  if (cleanup.handlersIn) return;
  cleanup.handlersIn = true;
  struct sigaction action {};
  action.sa_handler = removeTemporariesAndEnd;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
    // The handler goes in and the action it takes over comes back in one
    // call, which is one fewer for each signal at every run. SIGXFSZ alone
    // is looked at first, as every tool's main has set it aside (see
    // keepFileSizeLimitAsError): taking it over and giving it back would be
    // two calls for nothing.
    struct sigaction previous {};
    if (kEndingSignals[i] == SIGXFSZ) {
      if (::sigaction(SIGXFSZ, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) continue;
    }
    cleanup.armed[i] = ::sigaction(kEndingSignals[i], &action, &previous) == 0;
    // A signal that the caller chose to ignore or handle ends nothing here,
    // so its action goes back. The signals are held meanwhile, and giving an
    // ignored signal its action back discards one that came in between.
    if (cleanup.armed[i] &&
        ((previous.sa_flags & SA_SIGINFO) != 0 || previous.sa_handler != SIG_DFL)) {
      ::sigaction(kEndingSignals[i], &previous, nullptr);
      cleanup.armed[i] = false;
    }
  }
}

// Every signal that was armed had the default action before.
void disarmSignals() {
  if (cleanup.keepHandlers) return;
  cleanup.handlersIn = false;
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
    if (cleanup.armed[i]) ::sigaction(kEndingSignals[i], &standard, nullptr);
    cleanup.armed[i] = false;
  }
}

}  // namespace

void keepCleanupHandlersToExit() {
  cleanup.keepHandlers = true;
}

namespace {

int lastError() {
  return errno != 0 ? errno : EIO;
}

// Creates a file that did not exist, named `name` with its last six
// characters replaced by letters and digits, for writing with `mode` under
// the umask; returns its descriptor, or -1 with errno set. O_EXCL makes sure
// that no file of someone else is ever opened, whatever the name; the names
// only need to differ from one try and one process to the next. Creating it
// with its permissions, rather than 0600 as mkstemp does, spares a new file
// the calls that read the umask and set them afterwards.
int createUnique(std::string& name, mode_t mode) {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static constexpr std::uint64_t kLetterCount = sizeof kLetters - 1;
  // The clock, and where the stack lies in this process, mixed by a
  // multiplicative step: no two runs start from the same value.
  std::uint64_t value =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      (static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&value)) << 16);
  for (int attempt = 0; attempt < 1000; ++attempt) {
    value = value * 6364136223846793005u + 1442695040888963407u;
    std::uint64_t letters = value >> 20;
    for (std::size_t i = name.size() - 6; i < name.size(); ++i) {
      name[i] = kLetters[letters % kLetterCount];
      letters /= kLetterCount;
    }
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

std::string temporaryPattern(std::string_view target, std::string_view prefix) {
  constexpr std::string_view kSuffix = ".XXXXXX";
  const std::size_t slash = target.rfind('/');
  const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  const std::size_t room = kLongestName - prefix.size() - kSuffix.size();
  std::string pattern(target.substr(0, nameStart));
  pattern += prefix;
  pattern += target.substr(nameStart, room);
  pattern += kSuffix;
  return pattern;
}

int descriptorNamed(std::string_view path) {
  if (path == "/dev/stdin") return 0;
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  for (const std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    if (path.size() <= prefix.size() || path.size() > prefix.size() + 6 ||
        !path.starts_with(prefix)) {
      continue;
    }
    int fd = 0;
    for (const char digit : path.substr(prefix.size())) {
      if (digit < '0' || digit > '9') return -1;
      fd = fd * 10 + (digit - '0');
    }
    return fd;
  }
  return -1;
}

// The text of the link `path`, whose size lstat gave as `size`. The links
// under /proc give 64 whatever their text, so a text that fills the buffer
// is read again into a larger one. Returns 0 or the error number.
int readLink(const std::string& path, off_t size, std::string& text) {
  std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 0) + 2);
  for (;;) {
    const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (length < 0) return lastError();
    if (static_cast<std::size_t>(length) < buffer.size()) {
      text.assign(buffer.data(), static_cast<std::size_t>(length));
      return 0;
    }
    if (buffer.size() > PATH_MAX) return ENAMETOOLONG;
    buffer.resize(buffer.size() * 2);
  }
}

// The last look at the path is the one that finds it is no link, so it
// serves as the look at the file too.
int followLinks(const std::string& path, bool descriptors, LinkEnd& end) {
  end = LinkEnd{};
  end.file = path;
  std::string link;  // the last link followed, if any
  for (int links = 0; links < 40; ++links) {
    if (descriptors) {
      if (const int fd = descriptorNamed(end.file); fd >= 0) {
        end.descriptor = fd;
        end.exists = ::fstat(fd, &end.status) == 0;
        return 0;
      }
    }
    if (::lstat(end.file.c_str(), &end.status) != 0) {
      if (errno != ENOENT) return lastError();
      // A link of /proc to a pipe or a socket ("pipe:[N]") leads to a file
      // that its text does not name, yet the system opens it through the
      // link: the link is then the name to write to, in place.
      if (!link.empty() && ::stat(link.c_str(), &end.status) == 0) {
        end.file = link;
        end.exists = true;
      }
      return 0;
    }
    if (!S_ISLNK(end.status.st_mode)) {
      end.exists = true;
      return 0;
    }
    std::string next;
    if (const int error = readLink(end.file, end.status.st_size, next); error != 0) return error;
    link = end.file;
    const std::size_t slash = end.file.rfind('/');
    if (next.starts_with('/') || slash == std::string::npos) {
      end.file = next;
    } else {
      end.file = end.file.substr(0, slash + 1) + next;
    }
  }
  return ELOOP;
}

FileReplacement::~FileReplacement() {
  discard();
}

int FileReplacement::open(const std::string& path, std::span<const FileId> inputs,
                          const ReplacementOptions& options) {
  discard();
  LinkEnd end;
  if (const int error = followLinks(path, options.throughDescriptors, end); error != 0) {
    return error;
  }
  // Only a file that is there can be an input.
  if (end.exists) {
    const FileId output = fileIdOf(end.status);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      if (inputs[i] == output) {
        sameInput_ = i;
        return kSameAsInput;
      }
    }
  }
  if (end.descriptor >= 0) {
    fd_ = ::fcntl(end.descriptor, F_DUPFD_CLOEXEC, 0);
    return fd_ < 0 ? lastError() : 0;
  }
  if (end.exists && !S_ISREG(end.status.st_mode)) return openInPlace(end);
  return createTemporary(end, options.prefix);
}

int FileReplacement::openInPlace(const LinkEnd& end) {
  fd_ = ::open(end.file.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  return fd_ < 0 ? lastError() : 0;
}

int FileReplacement::createTemporary(const LinkEnd& end, std::string_view prefix) {
  // A file that could not be opened for writing is not replaced either,
  // though the directory would let a new one take its place.
  if (end.exists && ::access(end.file.c_str(), W_OK) != 0) return lastError();
  // Beside the target, so that the rename stays on one file system.
  std::string name = temporaryPattern(end.file, prefix);
  if (name.size() >= PATH_MAX) return ENAMETOOLONG;
  const mode_t mode = end.exists ? end.status.st_mode & 0777 : 0666;
  {
    // No signal between making the file and listing it.
    const EndingSignalsHeld held;
    int free = -1;
    for (int i = 0; i < kSlots && free < 0; ++i)
      if (!cleanup.slots[i].used.load()) free = i;
    if (free < 0) return EMFILE;
    const int fd = createUnique(name, mode);
    if (fd < 0) return lastError();
    CleanupSlot& slot = cleanup.slots[free];
    std::memcpy(slot.path, name.c_str(), name.size() + 1);
    slot.used.store(true);
    if (cleanup.live++ == 0) armSignals();
    fd_ = fd;
    slot_ = free;
  }
  temporary_ = std::move(name);
  target_ = end.file;
  if (!end.exists) return 0;
  if (const int error = copyOwnership(end.status); error != 0) {
    discard();
    return error;
  }
  return 0;
}

int FileReplacement::copyOwnership(const struct stat& old) {
  struct stat made {};
  const bool known = ::fstat(fd_, &made) == 0;
  if (known && (made.st_uid != old.st_uid || made.st_gid != old.st_gid)) {
    // The old file's owner and group where the caller may give them (root
    // may); anyone else's new file stays theirs, as an editor's does, but
    // keeps the old group where they are a member of it, so that the
    // permissions go on meaning what they did for the group's other members.
    if (::fchown(fd_, old.st_uid, old.st_gid) != 0 && made.st_gid != old.st_gid) {
      [[maybe_unused]] const int ignored = ::fchown(fd_, static_cast<uid_t>(-1), old.st_gid);
    }
  }
  // The umask may have taken bits of the old permissions at creation, and
  // set-id bits are not given there at all.
  const mode_t mode = old.st_mode & 07777;
  if (known && (made.st_mode & 07777) == mode) return 0;
  return ::fchmod(fd_, mode) == 0 ? 0 : lastError();
}

int FileReplacement::finish() {
  if (fd_ < 0) return EBADF;
  int error = 0;
  errno = 0;
  if (::close(fd_) != 0) error = lastError();
  fd_ = -1;
  finished_ = error == 0;
  return error;
}

int FileReplacement::place() {
  if (!finished_) return EBADF;
  finished_ = false;
  if (slot_ < 0) return 0;
  const EndingSignalsHeld held;
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) return lastError();
  forget();
  return 0;
}

void FileReplacement::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  finished_ = false;
  if (slot_ < 0) return;
  const EndingSignalsHeld held;
  ::unlink(temporary_.c_str());
  forget();
}

void FileReplacement::forget() {
  cleanup.slots[slot_].used.store(false);
  slot_ = -1;
  if (--cleanup.live == 0) disarmSignals();
}

}  // namespace notepack
