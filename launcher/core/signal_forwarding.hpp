// While the program runs, an interrupt or termination request to the launcher goes to the program
// (once: a second Ctrl+C must not hit the program again while it is cleaning up), and the launcher
// keeps waiting, so that it can still remove its runtime folder and pass the program's status on.
#pragma once

#include <signal.h>

#include "core/child_process.hpp"
#include "core/result.hpp"

namespace custodex::launcher {

// Holds SIGINT, SIGTERM and SIGCHLD for the launcher from construction on; made before the program
// starts so that no signal falls between the start and the wait. Signals still pending at the end
// are absorbed, and the earlier handling comes back.
class signalCatch {
 public:
  signalCatch();
  ~signalCatch();
  signalCatch(const signalCatch&) = delete;
  signalCatch& operator=(const signalCatch&) = delete;

  // Waits for the program's end, sending it the first SIGINT or SIGTERM that the launcher receives.
  Result<exitState> forwardUntilExit(childProcess& child);

 private:
  sigset_t caught_;
  sigset_t previous_;
};

}  // namespace custodex::launcher
