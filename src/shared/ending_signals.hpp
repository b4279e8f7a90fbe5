// The signals that end a run from outside, and a way to hold them back. A
// tool that writes its output to a temporary file removes that file when one
// of them comes; holding them back while the file is made, or renamed, and
// its name recorded for the handler keeps the two from parting.
#pragma once

#include <signal.h>

#include <array>

namespace notepack {

// An interrupt from the terminal, a request to stop, a reader of the output
// gone, the terminal gone.
inline constexpr std::array<int, 4> kEndingSignals = {SIGINT, SIGTERM, SIGPIPE, SIGHUP};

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

}  // namespace notepack
