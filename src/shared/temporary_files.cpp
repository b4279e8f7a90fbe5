#include "temporary_files.hpp"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "ending_signals.hpp"

namespace notepack {
namespace {

// The temporary files that a signal must not leave behind. This is process
// state on purpose: a signal handler can reach nothing else, and may only
// read plain memory and call async-signal-safe functions such as unlink().
// A slot's path is complete before `used` is set, and `used` is lock-free.
// Only names that this process made are listed, so no run removes another's.
struct CleanupSlot {
  std::atomic<bool> used{false};
  char path[PATH_MAX] = {};
};
constexpr int kSlots = 16;
CleanupSlot cleanupSlots[kSlots];
std::atomic<bool> handlersInstalled{false};

extern "C" void removeTemporariesAndEnd(int signal) {
  for (CleanupSlot& slot : cleanupSlots) {
    if (slot.used.load()) ::unlink(slot.path);
  }
  // SA_RESETHAND has put back the default action and SA_NODEFER leaves the
  // signal unblocked: raised again, it ends the process as it would have
  // without us, and whoever waits for it sees that signal.
  ::raise(signal);
}

void installHandlers() {
  if (handlersInstalled.exchange(true)) return;
  for (const int signal : kEndingSignals) {
    struct sigaction old {};
    if (::sigaction(signal, nullptr, &old) != 0) continue;
    // A signal that the caller chose to ignore or handle ends nothing here.
    if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = removeTemporariesAndEnd;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    ::sigaction(signal, &action, nullptr);
  }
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

Temporary::~Temporary() {
  if (slot_ < 0) return;
  const EndingSignalsHeld held;
  ::unlink(name_.c_str());
  forget();
}

int Temporary::create(std::string pattern, int& error) {
  error = 0;
  if (slot_ >= 0 || pattern.size() >= PATH_MAX) {
    error = slot_ >= 0 ? EBUSY : ENAMETOOLONG;
    return -1;
  }
  // No signal between making the file and listing it.
  const EndingSignalsHeld held;
  installHandlers();
  int free = -1;
  for (int i = 0; i < kSlots && free < 0; ++i)
    if (!cleanupSlots[i].used.load()) free = i;
  if (free < 0) {
    error = EMFILE;
    return -1;
  }
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  CleanupSlot& slot = cleanupSlots[free];
  std::memcpy(slot.path, pattern.c_str(), pattern.size() + 1);
  slot.used.store(true);
  slot_ = free;
  name_ = std::move(pattern);
  return fd;
}

int Temporary::putInPlace(const std::string& target) {
  if (slot_ < 0) return EBADF;
  const EndingSignalsHeld held;
  if (::rename(name_.c_str(), target.c_str()) != 0) return errno;
  forget();
  return 0;
}

void Temporary::forget() {
  cleanupSlots[slot_].used.store(false);
  slot_ = -1;
}

}  // namespace notepack
