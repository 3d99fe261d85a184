// From the moment the launcher makes anything in the temporary folder until it has removed it
// again, an interrupt, termination or hang-up request (Ctrl+C, kill, the terminal closed, a logout)
// must not end the launcher before its clean-up: such signals are held. Before the program runs,
// one of them stops the preparation at the next step; while the program runs it goes to the
// program (once: a second Ctrl+C must not hit the program again while it is cleaning up), and the
// launcher keeps waiting, so that it can still remove its runtime folder and pass the program's
// status on.
#pragma once

#include <signal.h>

#include "core/child_process.hpp"
#include "core/result.hpp"

namespace custodex::launcher {

// Holds SIGINT, SIGTERM, SIGHUP and SIGCHLD for the launcher from construction on; made before the
// runtime folder so that no signal falls between its creation and its removal. Signals still
// pending at the end are absorbed, and the earlier handling comes back.
class signalCatch {
 public:
  signalCatch();
  ~signalCatch();
  signalCatch(const signalCatch&) = delete;
  signalCatch& operator=(const signalCatch&) = delete;

  // Fails as the program's end by that signal would read ("signal: interrupt") when one of the
  // held requests has arrived; the request is taken.
  Result<> stopIfRequested();

  // Waits for the program's end, sending it the first SIGINT, SIGTERM or SIGHUP that the launcher
  // receives (also one that arrived before the program started).
  Result<exitState> forwardUntilExit(childProcess& child);

 private:
  sigset_t caught_;
  sigset_t requests_;  // the ending requests alone, without SIGCHLD
  sigset_t previous_;
};

}  // namespace custodex::launcher
