/*
 * Runs real shell commands to check how child processes are fed, read, stopped and tied to the
 * life of the program. runCaptured takes a child from start to end in one call, while
 * runningProcess leaves it in the caller's hands: write lines, close the input, then wait or
 * terminate. In both, an exit code is reported as it is and death by a signal as 128 plus its
 * number. Tests that depend on timing use limits far above the expected time, so a slow machine
 * does not fail them.
 */
#include "platform/process.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/error.hpp"
#include "platform/temp.hpp"
#include "testing/files.hpp"

namespace custodex {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct capturedCase {
  std::string Name;
  std::string Script;  // for sh -c
  std::string Input;
  int Status;
  std::string Out;
  std::string Err;
};

TEST(Process, RunCapturedFeedsInputAndCollectsBothOutputsAndTheStatus) {
  // Writing all of this before reading anything would hang: cat stops on its full output pipe
  // while the parent stops on the full input pipe. With "echo done" the reader goes away early,
  // and the broken pipe must not spoil the run.
  const std::string large(3 * 1024 * 1024 + 17, 'x');  // more than any pipe holds at once
  const capturedCase cases[] = {
      {"outputs kept apart", "printf out; printf err >&2", "", 0, "out", "err"},
      {"exit status", "exit 7", "", 7, "", ""},
      {"input read whole", "cat", "řádek 1\nřádek 2\n", 0, "řádek 1\nřádek 2\n", ""},
      {"large input echoed while it is written", "cat", large, 0, large, ""},
      {"child that ignores its input", "echo done", large, 0, "done\n", ""},
      {"signal", "kill -TERM $$", "", 128 + 15, "", ""},
  };
  for (const capturedCase& c : cases) {
    const Result<processRun> run = runCaptured(Context(), "sh", {"-c", c.Script}, c.Input);
    ASSERT_TRUE(run.has_value()) << c.Name << ": " << run.error().message();
    EXPECT_EQ(run->Status, c.Status) << c.Name;
    // Compared as a truth value with only the size printed, so a failure does not dump 3 MiB into
    // the log.
    EXPECT_TRUE(run->Out == c.Out) << c.Name << ": " << run->Out.size() << " bytes";
    EXPECT_EQ(run->Err, c.Err) << c.Name;
  }
}

TEST(Process, AProgramThatCannotStartIsAnErrorNamingIt) {
  // The failure comes back as an error of the call, not as a run whose status has to be
  // interpreted.
  const Result<processRun> run = runCaptured(Context(), "/nonexistent/custodex-no-such-program", {});
  ASSERT_FALSE(run.has_value());
  EXPECT_NE(run.error().message().find("/nonexistent/custodex-no-such-program"), std::string::npos);
  EXPECT_FALSE(runningProcess::start("custodex-no-such-program-on-path", {}).has_value());
  EXPECT_FALSE(startDetached("custodex-no-such-program-on-path", {}).has_value());
}

TEST(Process, ACancelledContextEndsTheChildAndWaitsForIt) {
  const Context ctx;
  // The thread works on its own copy of the context, and cancelling through the copy has to reach
  // the original. The delay gives the shell time to set its trap.
  std::thread canceller([ctx] {
    std::this_thread::sleep_for(200ms);
    ctx.cancel();
  });
  const auto started = std::chrono::steady_clock::now();
  // The child ignores SIGTERM, so only the kill after the grace period ends it.
  const Result<processRun> run = runCaptured(ctx, "sh", {"-c", "trap '' TERM; sleep 30"});
  canceller.join();
  ASSERT_FALSE(run.has_value());
  EXPECT_TRUE(is(run.error(), errContextCanceled));
  // Less than the 30 seconds of sleep, so passing means the child was killed and did not simply
  // finish.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
}

TEST(Process, ARunningProcessTakesLinesWhileItRuns) {
  Result<runningProcess> child =
      runningProcess::start("sh", {"-c", "while read line; do echo \"got $line\"; done; exit 3"});
  ASSERT_TRUE(child.has_value()) << child.error().message();
  ASSERT_TRUE(child->write("a\n").has_value());
  ASSERT_TRUE(child->write("b\n").has_value());
  EXPECT_FALSE(child->finished());
  // The end of input makes `read` fail, which ends the loop and lets the script reach exit 3.
  child->closeInput();
  ASSERT_TRUE(child->waitFor(10s));
  const processRun run = child->wait();
  EXPECT_EQ(run.Status, 3);
  EXPECT_EQ(run.Out, "got a\ngot b\n");
}

TEST(Process, TerminatingOrDroppingARunningProcessEndsIt) {
  Result<runningProcess> child = runningProcess::start("sleep", {"30"});
  ASSERT_TRUE(child.has_value());
  // Running out of time only returns false; the child goes on, as the terminate below needs.
  EXPECT_FALSE(child->waitFor(100ms));
  child->terminate();
  // Asked right after terminate with no wait between, so terminate itself must see the child end.
  EXPECT_TRUE(child->finished());
  EXPECT_EQ(child->wait().Status, 128 + 15);
  // Must come back as an error; an unhandled SIGPIPE would end the test program.
  EXPECT_FALSE(child->write("late\n").has_value());
}

// Whether the process has ended (a zombie nobody reaps counts: it holds nothing any more).
bool ended(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("State:")) return line.find('Z') != std::string::npos || line.find('X') != std::string::npos;
  // Reached when there is no status file to open, which means the process is gone altogether.
  return true;
}

// The condition is tested before the clock and the sleep, so one that already holds returns at
// once.
bool waitUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// A dialog or a screen's presentation process must not outlive the program, also when the program
// is killed and nothing of ours runs any more; and it must not end before, when the thread that
// started it ends.
TEST(Process, ChildrenEndWithTheProgramEvenWhenItIsKilled) {
  const tempDir scratch = *tempDir::make({}, "custodex-process-test-");
  const std::string pidFile = (scratch.path() / "child.pid").native();
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t program = ::fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    ::close(ready[0]);
    std::optional<runningProcess> child;
    // Linux sends a parent-death signal when the thread that started the child ends, not the whole
    // process. Starting the child from a thread that finishes at once shows that this does not end
    // it too early.
    std::thread([&] {
      // exec keeps the process number, so the number the shell writes is also that of the sleep.
      Result<runningProcess> started =
          runningProcess::start("sh", {"-c", "echo $$ > '" + pidFile + "'; exec sleep 60"});
      // Moved out of the thread, because dropping the owner would end the child.
      if (started) child.emplace(std::move(*started));
    }).join();
    if (!child) ::_exit(2);
    const char ok = 'y';
    if (::write(ready[1], &ok, 1) != 1) ::_exit(3);
    ::pause();
    ::_exit(0);
  }
  // The program is killed on every way out of this test, a failed assertion included.
  struct killedAtEnd {
    pid_t Pid;
    // The number is set to -1 once the program has been reaped. Without the check, kill(-1) would
    // signal every process the user may signal.
    ~killedAtEnd() {
      if (Pid > 0 && ::kill(Pid, SIGKILL) == 0) ::waitpid(Pid, nullptr, 0);
    }
  } owned{program};
  ::close(ready[1]);
  char said = 0;
  // Returns 0 if the program exits without writing, because this process has already closed its
  // own copy of the write end.
  const ssize_t n = ::read(ready[0], &said, 1);
  ::close(ready[0]);
  ASSERT_EQ(n, 1) << "the program could not start its child";
  // The file exists before its content is complete; the newline shows that the whole number has
  // been written.
  ASSERT_TRUE(waitUntil([&] { return fs::exists(pidFile) && testing::readFile(pidFile).ends_with("\n"); }));
  const pid_t child = std::stoi(testing::readFile(pidFile));
  EXPECT_FALSE(ended(child)) << "the child ended with the thread that started it";

  ASSERT_EQ(::kill(program, SIGKILL), 0);
  ASSERT_EQ(::waitpid(program, nullptr, 0), program);
  owned.Pid = -1;
  // The child belongs to the killed program, so waitpid cannot be used on it and its state is
  // polled instead.
  EXPECT_TRUE(waitUntil([&] { return ended(child); })) << "the child outlived the program";
  if (!ended(child)) ::kill(child, SIGKILL);
}

TEST(Process, SearchPathLookUp) {
  const std::optional<std::string> sh = findOnSearchPath("sh");
  ASSERT_TRUE(sh.has_value());
  // The folder differs between systems, so only the end of the path is fixed.
  EXPECT_TRUE(sh->ends_with("/sh"));
  EXPECT_FALSE(findOnSearchPath("custodex-no-such-program-on-path").has_value());
  EXPECT_FALSE(findOnSearchPath("bin/sh").has_value());
}

}  // namespace
}  // namespace custodex
