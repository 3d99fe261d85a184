#include "core/signal_forwarding.hpp"

#include <cerrno>
#include <ctime>

namespace custodex::launcher {

signalCatch::signalCatch() {
  sigemptyset(&caught_);
  sigaddset(&caught_, SIGINT);
  sigaddset(&caught_, SIGTERM);
  // Blocked SIGCHLD stays pending, which wakes the wait below when the program ends.
  sigaddset(&caught_, SIGCHLD);
  sigprocmask(SIG_BLOCK, &caught_, &previous_);
}

signalCatch::~signalCatch() {
  const timespec now{0, 0};
  while (sigtimedwait(&caught_, nullptr, &now) > 0) {
  }
  sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

Result<exitState> signalCatch::forwardUntilExit(childProcess& child) {
  bool forwarded = false;
  while (true) {
    if (const std::optional<exitState> ended = TRY(child.poll())) return *ended;
    const int sig = sigwaitinfo(&caught_, nullptr);
    if (sig < 0) {
      if (errno == EINTR) continue;
      return systemFailure("sigwaitinfo", "", errno);
    }
    if ((sig == SIGINT || sig == SIGTERM) && !forwarded) {
      ::kill(child.pid(), sig);
      forwarded = true;
    }
  }
}

}  // namespace custodex::launcher
