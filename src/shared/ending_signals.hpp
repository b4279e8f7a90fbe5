// The signals that end a run from outside, and a way to hold them back. A
// tool that writes its output to a temporary file removes that file when one
// of them comes; holding them back while the file is made, or renamed, and
// its name recorded for the handler keeps the two from parting.
#pragma once

#include <signal.h>

#include <array>

namespace notepack {

// Every signal whose default action ends the process and that a handler may
// catch, other than those of a fault in the program itself (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT), which say that nothing it does
// can be trusted any more. Among them the terminal's (interrupt, quit, gone),
// a request to stop, a reader of the output gone, the timers and the limit
// of processor time, and the two left to users. SIGXFSZ is among them for a
// signal sent by someone: the one the system sends at a write past the limit
// of file size is ignored, see keepFileSizeLimitAsError().
inline constexpr std::array<int, 14> kEndingSignals = {
    SIGINT,  SIGTERM,   SIGPIPE, SIGHUP,  SIGQUIT, SIGALRM, SIGUSR1,
    SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPOLL, SIGPWR};

// Holds the ending signals back for its lifetime.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : kEndingSignals) sigaddset(&held, signal);
    ::sigprocmask(SIG_BLOCK, &held, &previous_);
  }
  ~EndingSignalsHeld() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

// A write past the limit of file size (ulimit -f) sends SIGXFSZ, which by
// default ends the process with no word and leaves its temporary file. Once
// the signal is ignored, the write fails with EFBIG instead, and the tool
// reports it as any failed write and cleans up. A tool's main calls this
// first; a signal that whoever started the tool chose to handle is left so.
inline void keepFileSizeLimitAsError() {
  // Set aside and looked at in one call; a handler found there goes back
  // (only a caller in the same process can have left one).
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction old {};
  if (::sigaction(SIGXFSZ, &ignore, &old) != 0) return;
  const bool handled =
      (old.sa_flags & SA_SIGINFO) != 0 || (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN);
  if (handled) ::sigaction(SIGXFSZ, &old, nullptr);
}

}  // namespace notepack
