// The life of a child process, the same on every system: started, fed, listened to, waited for or
// ended, and always waited for at the end. How a child is started, how its pipes move and how it is
// ended are the system's calls (system_calls.hpp).
#include "platform/process.hpp"

#include <cerrno>
#include <thread>
#include <utility>

#include "base/error.hpp"
#include "platform/system_calls.hpp"

namespace custodex {

using system_calls::childProcess;

Result<processRun> runCaptured(const Context& ctx, const std::string& program, const std::vector<std::string>& args,
                               std::string_view input) {
  childProcess child = TRY(childProcess::start(program, args, true));
  child.feed(input);
  processRun run;
  while (child.streamsOpen()) {
    if (ctx.cancelled()) {
      child.closeInput();
      child.end();
      return errContextCanceled;
    }
    child.pause(true);
    child.collect(run);
  }
  // Both outputs are at their end: the child has ended or closed them; wait for its end, still
  // listening for a cancellation.
  for (;;) {
    if (const std::optional<int> status = child.exited()) {
      child.finishOutputs(run);
      run.Status = *status;
      return run;
    }
    if (ctx.cancelled()) {
      child.end();
      return errContextCanceled;
    }
    child.pause(false);
  }
}

struct runningProcess::state {
  childProcess Child;
  processRun Run;
  bool Ended = false;

  void ended(int status) {
    Ended = true;
    Run.Status = status;
    Child.closeInput();
    Child.finishOutputs(Run);
  }
};

runningProcess::runningProcess(std::unique_ptr<state> s) : s_(std::move(s)) {}
runningProcess::runningProcess(runningProcess&&) noexcept = default;
runningProcess& runningProcess::operator=(runningProcess&& other) noexcept {
  if (this != &other) {
    if (s_ && !s_->Ended) terminate();
    s_ = std::move(other.s_);
  }
  return *this;
}
runningProcess::~runningProcess() {
  if (s_ && !s_->Ended) terminate();
}

Result<runningProcess> runningProcess::start(const std::string& program, const std::vector<std::string>& args) {
  auto s = std::make_unique<state>();
  s->Child = TRY(childProcess::start(program, args, true));
  return runningProcess(std::move(s));
}

Result<> runningProcess::write(std::string_view text) {
  while (!text.empty()) {
    const std::size_t taken = TRY(s_->Child.writeSome(text));
    text.remove_prefix(taken);
    if (taken > 0) continue;
    // The pipe is full: the child is busy, or gone and will never read it.
    if (finished()) return makeSystemError("write", "standard input", EPIPE);
    s_->Child.pause(true);
  }
  return {};
}

void runningProcess::closeInput() { s_->Child.closeInput(); }

bool runningProcess::finished() {
  if (s_->Ended) return true;
  s_->Child.collect(s_->Run);
  if (const std::optional<int> status = s_->Child.exited()) s_->ended(*status);
  return s_->Ended;
}

bool runningProcess::waitFor(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!finished()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    s_->Child.pause(false);
  }
  return true;
}

void runningProcess::terminate() {
  if (s_->Ended) return;
  s_->Child.closeInput();
  s_->ended(s_->Child.end());
}

processRun runningProcess::wait() {
  while (!finished()) {
    // A child that closed both outputs tells nothing more before its end.
    if (!s_->Child.streamsOpen()) {
      s_->ended(s_->Child.waitExit());
      break;
    }
    s_->Child.pause(false);
  }
  return s_->Run;
}

Result<> startDetached(const std::string& program, const std::vector<std::string>& args) {
  childProcess child = TRY(childProcess::start(program, args, false));
  // Waited for in the background, so that no finished child is left behind.
  std::thread([child = std::move(child)]() mutable { (void)child.waitExit(); }).detach();
  return {};
}

}  // namespace custodex
