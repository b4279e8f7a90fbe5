#include "file_replacement.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ending_signals.hpp"

namespace notepack {
namespace {

// The name of the temporary file, where a signal handler can read it. A
// handler can reach no object of the run, yet it must remove the file before
// the process dies: this is the one piece of process state of the converter.
// It is filled, with the signals blocked, before they can reach the handler,
// and emptied, again with them blocked, when the file is renamed or removed.
char pendingTemporary[4096];

// Installed with SA_RESETHAND and SA_NODEFER: the default action is back and
// the signal is not blocked, so raising it again ends the process by it, as
// it would have ended without the handler. unlink and raise are
// async-signal-safe.
void removeTemporaryAndEnd(int signal) {
  if (pendingTemporary[0] != '\0') ::unlink(pendingTemporary);
  ::raise(signal);
}

int lastError() {
  return errno != 0 ? errno : EIO;
}

// Follows symbolic links from `path` to the file they lead to, which need
// not exist yet. Returns 0 or the error number; `status` is the file's when
// `exists` is set. The last look at the path is the one that finds it is no
// link, so it serves as the look at the file too.
int followLinks(const std::string& path, std::string& target, struct stat& status, bool& exists) {
  target = path;
  exists = false;
  // As many links as the system itself follows before it gives up.
  for (int links = 0; links < 40; ++links) {
    if (::lstat(target.c_str(), &status) != 0) return errno == ENOENT ? 0 : lastError();
    if (!S_ISLNK(status.st_mode)) {
      exists = true;
      return 0;
    }
    std::vector<char> text(static_cast<std::size_t>(status.st_size) + 2);
    const ssize_t length = ::readlink(target.c_str(), text.data(), text.size());
    if (length < 0) return lastError();
    // A link that grew since lstat: read it again.
    if (static_cast<std::size_t>(length) >= text.size()) continue;
    const std::string next(text.data(), static_cast<std::size_t>(length));
    const std::size_t slash = target.rfind('/');
    if (next.starts_with('/') || slash == std::string::npos) {
      target = next;
    } else {
      target = target.substr(0, slash + 1) + next;
    }
  }
  return ELOOP;
}

// Creates a file that did not exist, named `name` with its last six
// characters replaced by letters and digits, for writing with `mode` under
// the umask; returns its descriptor, or -1 with errno set. O_EXCL makes sure
// that no file of someone else is ever opened, whatever the name; the names
// only need to differ from one try and one process to the next. Creating it
// with its permissions, rather than 0600 as mkstemp does, spares a new file
// the calls that read the umask and set them afterwards.
int createUnique(char* name, std::size_t length, mode_t mode) {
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
    for (std::size_t i = length - 6; i < length; ++i) {
      name[i] = kLetters[letters % kLetterCount];
      letters /= kLetterCount;
    }
    const int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

FileReplacement::~FileReplacement() {
  finish(false);
}

int FileReplacement::open(const std::string& path, const std::string& input) {
  finish(false);
  std::string target;
  struct stat status {};
  bool exists = false;
  if (const int error = followLinks(path, target, status, exists); error != 0) return error;

  // Only a file that is there can be the input; a new one needs no look at it.
  if (exists && !input.empty()) {
    struct stat read {};
    if (::stat(input.c_str(), &read) == 0 && read.st_dev == status.st_dev &&
        read.st_ino == status.st_ino) {
      return kSameAsInput;
    }
  }
  if (exists) {
    if (!S_ISREG(status.st_mode)) {
      errno = 0;
      file_ = std::fopen(path.c_str(), "w");
      return file_ == nullptr ? lastError() : 0;
    }
    // A file that could not be opened for writing is not replaced either.
    if (::access(target.c_str(), W_OK) != 0) return lastError();
    mode_ = status.st_mode & 07777;
    owner_ = status.st_uid;
    group_ = status.st_gid;
  }

  // Beside the target, so that the rename stays on one file system; the
  // name kept short enough for the directory whatever the target's length.
  const std::size_t slash = target.rfind('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::string pattern =
      target.substr(0, nameStart) + target.substr(nameStart, 200) + ".XXXXXX";
  if (pattern.size() >= sizeof pendingTemporary) return ENAMETOOLONG;

  int fd = -1;
  {
    const EndingSignalsHeld held;  // the file and the name the handler sees change together
    std::memcpy(pendingTemporary, pattern.c_str(), pattern.size() + 1);
    // The name the handler sees is complete whenever the signals can reach
    // it; they are held until the file and its name are there together.
    fd = createUnique(pendingTemporary, pattern.size(), exists ? mode_ & 0777 : 0666);
    if (fd < 0) {
      const int error = lastError();
      pendingTemporary[0] = '\0';
      return error;
    }
    armSignals();
  }
  replacing_ = true;
  target_ = target;
  errno = 0;
  bool ready = true;
  if (exists) {
    struct stat made {};
    if (::fstat(fd, &made) == 0 && (made.st_uid != owner_ || made.st_gid != group_)) {
      // The old file's owner and group where the caller may give them (root
      // may); anyone else's new file stays theirs, as the rename makes it.
      [[maybe_unused]] const int ignored = ::fchown(fd, owner_, group_);
    }
    // The umask took bits of the old permissions at creation, and set-id
    // bits are not given there at all.
    ready = ::fchmod(fd, mode_) == 0;
  }
  if (ready) file_ = ::fdopen(fd, "w");
  if (file_ == nullptr) {
    const int error = lastError();
    ::close(fd);
    finish(false);
    return error;
  }
  return 0;
}

int FileReplacement::finish(bool keep) {
  int error = 0;
  if (file_ != nullptr) {
    errno = 0;
    // No fsync: what is promised is that a run that does not finish leaves
    // the old file, and waiting for the disk would cost a large song a fifth
    // of its run.
    if (std::fclose(file_) != 0) error = lastError();
    file_ = nullptr;
  }
  if (!replacing_) return error;
  const EndingSignalsHeld held;
  if (keep && error == 0 && ::rename(pendingTemporary, target_.c_str()) != 0) error = lastError();
  if (!keep || error != 0) ::unlink(pendingTemporary);
  pendingTemporary[0] = '\0';
  disarmSignals();
  replacing_ = false;
  return error;
}

void FileReplacement::armSignals() {
  struct sigaction action {};
  action.sa_handler = removeTemporaryAndEnd;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
    // The handler goes in and the action it takes over comes back in one
    // call, which is one fewer for each signal at every run.
    armed_[i] = sigaction(kEndingSignals[i], &action, &previous_[i]) == 0;
    // A signal that the caller of the program chose to ignore ends nothing,
    // so its action goes back. The signals are held meanwhile, and giving an
    // ignored signal its action back discards one that came in between.
    if (armed_[i] && (previous_[i].sa_flags & SA_SIGINFO) == 0 &&
        previous_[i].sa_handler == SIG_IGN) {
      sigaction(kEndingSignals[i], &previous_[i], nullptr);
      armed_[i] = false;
    }
  }
}

void FileReplacement::disarmSignals() {
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
    if (armed_[i]) sigaction(kEndingSignals[i], &previous_[i], nullptr);
    armed_[i] = false;
  }
}

}  // namespace notepack
