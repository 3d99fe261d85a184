#include "core/signal_forwarding.hpp"

#include <cerrno>
#include <ctime>

namespace custodex::launcher {

signalCatch::signalCatch() {
  sigemptyset(&requests_);
  sigaddset(&requests_, SIGINT);
  sigaddset(&requests_, SIGTERM);
  // Closing the terminal the program was started from: the same request as SIGTERM.
  sigaddset(&requests_, SIGHUP);
  caught_ = requests_;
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

Result<> signalCatch::stopIfRequested() {
  const timespec now{0, 0};
  int sig;
  do sig = sigtimedwait(&requests_, nullptr, &now);
  while (sig < 0 && errno == EINTR);
  if (sig <= 0) return {};
  return failure(describeExit({.Signal = sig}));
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
    if (sig != SIGCHLD && !forwarded) {
      ::kill(child.pid(), sig);
      forwarded = true;
    }
  }
}

}  // namespace custodex::launcher
