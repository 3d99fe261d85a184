// Child processes: the presentation process of the screens and the dialog program (Linux), the folder
// and web opener (xdg-open on Linux; explorer.exe and rundll32.exe on Windows). Every child is owned:
// it is waited for on every path, and a child whose context is cancelled is ended and then waited
// for, so that no finished child is ever left behind. The lifecycle is one (process.cpp); starting,
// moving the pipes and ending are the system's (linux/process.cpp, windows/process.cpp).
//
// Ending a child: on Linux SIGTERM, then SIGKILL after a grace period (status 128 + the signal); on
// Windows TerminateProcess at once, status 137 (a console program has no polite request to end).
// On Linux the children of runCaptured and runningProcess (dialogs, the presentation process of a
// screen) also end when the program ends in any other way, a kill or a crash included (the
// parent-death signal); on Windows they end with their owner, but one left when the program itself is
// killed stays (the Windows program draws its screens and dialogs itself and starts no such child).
// Those of startDetached (a file manager, a web browser) stay on both, as the person expects.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/result.hpp"

namespace custodex {

// What a finished child left: its exit status (128 + the signal number when a signal ended it) and
// everything it wrote.
struct processRun {
  int Status = 0;
  std::string Out;
  std::string Err;
};

// Starts `program` (a path, or a name looked up on PATH) with `args` (not counting the program
// itself) in the program's own environment, writes `input` to its standard input and closes it,
// collects both of its outputs and waits for it. When ctx is cancelled first, the child is ended
// (as above) and waited for, and the result is errContextCanceled.
// Fails when the program cannot be started; a non-zero status is no failure here.
Result<processRun> runCaptured(const Context& ctx, const std::string& program, const std::vector<std::string>& args,
                               std::string_view input = {});

// A child that keeps talking: its standard input stays open for lines written while it runs (a
// progress dialog), its standard output is collected. Destroying it ends the child if it still
// runs and waits for it.
class runningProcess {
 public:
  static Result<runningProcess> start(const std::string& program, const std::vector<std::string>& args);

  runningProcess(runningProcess&&) noexcept;
  runningProcess& operator=(runningProcess&&) noexcept;
  ~runningProcess();

  // Writes to the child's standard input. Fails once the child has closed it (it ended).
  Result<> write(std::string_view text);
  // Closes the child's standard input (the child sees its end).
  void closeInput();
  // True once the child has ended; never blocks. Collects what it wrote meanwhile.
  bool finished();
  // Waits up to `limit` for the child to end; true when it has.
  bool waitFor(std::chrono::milliseconds limit);
  // Ends the child (as above) and waits for it.
  void terminate();
  // Waits for the end and returns what the child left.
  processRun wait();

 private:
  struct state;
  explicit runningProcess(std::unique_ptr<state> s);
  std::unique_ptr<state> s_;
};

// Starts `program` without waiting for it (a file manager, a web browser); a background task waits
// for its end so that no finished child is left behind. Its outputs go nowhere, its exit status is
// ignored. Fails only when it cannot be started.
Result<> startDetached(const std::string& program, const std::vector<std::string>& args);

// The full path of `name` found on PATH as an executable file, or none. Windows also tries the
// extensions .exe, .com, .bat and .cmd, and the system's own folders as SearchPathW does.
std::optional<std::string> findOnSearchPath(std::string_view name);

}  // namespace custodex
