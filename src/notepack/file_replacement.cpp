#include "file_replacement.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

namespace notepack {
namespace {

// The name of the temporary file, where a signal handler can read it. A
// handler can reach no object of the run, yet it must remove the file before
// the process dies: this is the one piece of process state of the converter.
// It is filled, with the signals blocked, before they can reach the handler,
// and emptied, again with them blocked, when the file is renamed or removed.
char pendingTemporary[4096];

// The signals that end a run from outside: an interrupt from the terminal,
// a request to stop, a reader of the log gone, the terminal gone.
constexpr std::array<int, 4> kEndingSignals = {SIGINT, SIGTERM, SIGPIPE, SIGHUP};

// Installed with SA_RESETHAND and SA_NODEFER: the default action is back and
// the signal is not blocked, so raising it again ends the process by it, as
// it would have ended without the handler. unlink and raise are
// async-signal-safe.
void removeTemporaryAndEnd(int signal) {
  if (pendingTemporary[0] != '\0') ::unlink(pendingTemporary);
  ::raise(signal);
}

// Holds the ending signals back for its lifetime, so that the temporary file
// and the name the handler sees change together.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : kEndingSignals) sigaddset(&held, signal);
    sigprocmask(SIG_BLOCK, &held, &previous_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

int lastError() {
  return errno != 0 ? errno : EIO;
}

// Follows symbolic links from `path` to the file they lead to, which need
// not exist yet. Returns 0 or the error number.
int followLinks(const std::string& path, std::string& target) {
  target = path;
  // As many links as the system itself follows before it gives up.
  for (int links = 0; links < 40; ++links) {
    struct stat status {};
    if (::lstat(target.c_str(), &status) != 0) return errno == ENOENT ? 0 : lastError();
    if (!S_ISLNK(status.st_mode)) return 0;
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

mode_t creationMask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

}  // namespace

FileReplacement::~FileReplacement() {
  finish(false);
}

int FileReplacement::open(const std::string& path) {
  finish(false);
  std::string target;
  if (const int error = followLinks(path, target); error != 0) return error;

  struct stat status {};
  if (::stat(target.c_str(), &status) == 0) {
    if (!S_ISREG(status.st_mode)) {
      errno = 0;
      file_ = std::fopen(path.c_str(), "w");
      return file_ == nullptr ? lastError() : 0;
    }
    // A file that could not be opened for writing is not replaced either.
    if (::access(target.c_str(), W_OK) != 0) return lastError();
    existed_ = true;
    mode_ = status.st_mode & 07777;
    owner_ = status.st_uid;
    group_ = status.st_gid;
  } else {
    existed_ = false;
    mode_ = 0666 & ~creationMask();
  }

  // Beside the target, so that the rename stays on one file system; the
  // name kept short enough for the directory whatever the target's length.
  const std::size_t slash = target.rfind('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::string pattern =
      target.substr(0, nameStart) + target.substr(nameStart, 200) + ".XXXXXX";
  if (pattern.size() >= sizeof pendingTemporary) return ENAMETOOLONG;
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');

  int fd = -1;
  {
    const SignalsHeld held;
    fd = ::mkstemp(name.data());
    if (fd < 0) return lastError();
    std::memcpy(pendingTemporary, name.data(), name.size());
    armSignals();
  }
  replacing_ = true;
  target_ = target;
  if (existed_) {
    struct stat made {};
    if (::fstat(fd, &made) == 0 && (made.st_uid != owner_ || made.st_gid != group_)) {
      // The old file's owner and group where the caller may give them (root
      // may); anyone else's new file stays theirs, as the rename makes it.
      [[maybe_unused]] const int ignored = ::fchown(fd, owner_, group_);
    }
  }
  // mkstemp makes a file that only its owner may read.
  errno = 0;
  if (::fchmod(fd, mode_) == 0) file_ = ::fdopen(fd, "w");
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
  const SignalsHeld held;
  if (keep && error == 0 && ::rename(pendingTemporary, target_.c_str()) != 0) error = lastError();
  if (!keep || error != 0) ::unlink(pendingTemporary);
  pendingTemporary[0] = '\0';
  disarmSignals();
  replacing_ = false;
  return error;
}

void FileReplacement::armSignals() {
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
    armed_[i] = false;
    if (sigaction(kEndingSignals[i], nullptr, &previous_[i]) != 0) continue;
    // A signal that the caller of the program chose to ignore ends nothing.
    if ((previous_[i].sa_flags & SA_SIGINFO) == 0 && previous_[i].sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = removeTemporaryAndEnd;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    armed_[i] = sigaction(kEndingSignals[i], &action, nullptr) == 0;
  }
}

void FileReplacement::disarmSignals() {
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
    if (armed_[i]) sigaction(kEndingSignals[i], &previous_[i], nullptr);
    armed_[i] = false;
  }
}

}  // namespace notepack
