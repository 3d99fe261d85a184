/*
 * Runs real child processes, mostly small sh scripts, and checks what comes back. runCaptured
 * takes the whole input up front and returns the status and both outputs together, while a
 * runningProcess is started, written to, then closed or terminated before its result is collected.
 * A failed start or a cancelled context is an error, whereas a nonzero exit or a fatal signal is
 * an ordinary result with its status.
 */
#include "platform/process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/error.hpp"

namespace custodex {
namespace {

using namespace std::chrono_literals;

struct capturedCase {
  std::string Name;
  std::string Script;  // for sh -c
  std::string Input;
  // A child ended by a signal counts as 128 plus the signal number, so SIGTERM (15) gives 143.
  int Status;
  std::string Out;
  std::string Err;
};

TEST(Process, RunCapturedFeedsInputAndCollectsBothOutputsAndTheStatus) {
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
    // Compared as a bool so that a mismatch prints a size instead of 3 MiB of text.
    EXPECT_TRUE(run->Out == c.Out) << c.Name << ": " << run->Out.size() << " bytes";
    EXPECT_EQ(run->Err, c.Err) << c.Name;
  }
}

TEST(Process, AProgramThatCannotStartIsAnErrorNamingIt) {
  const Result<processRun> run = runCaptured(Context(), "/nonexistent/custodex-no-such-program", {});
  ASSERT_FALSE(run.has_value());
  EXPECT_NE(run.error().message().find("/nonexistent/custodex-no-such-program"), std::string::npos);
  EXPECT_FALSE(runningProcess::start("custodex-no-such-program-on-path", {}).has_value());
  EXPECT_FALSE(startDetached("custodex-no-such-program-on-path", {}).has_value());
}

TEST(Process, ACancelledContextEndsTheChildAndWaitsForIt) {
  const Context ctx;
  // The lambda holds its own copy of ctx, so the test also relies on copies sharing one
  // cancellation state.
  std::thread canceller([ctx] {
    std::this_thread::sleep_for(200ms);
    ctx.cancel();
  });
  const auto started = std::chrono::steady_clock::now();
  // The child ignores SIGTERM, so only the kill after the grace period ends it.
  const Result<processRun> run = runCaptured(ctx, "sh", {"-c", "trap '' TERM; sleep 30"});
  // Joined before the first ASSERT, which returns on failure: destroying a joinable thread would
  // terminate the whole test program.
  canceller.join();
  ASSERT_FALSE(run.has_value());
  EXPECT_TRUE(is(run.error(), errContextCanceled));
  // The bound is below the script's 30 seconds, so merely waiting for the sleep to end fails here.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
}

TEST(Process, ARunningProcessTakesLinesWhileItRuns) {
  Result<runningProcess> child = runningProcess::start("sh", {"-c", "while read line; do echo \"got $line\"; done; exit 3"});
  ASSERT_TRUE(child.has_value()) << child.error().message();
  ASSERT_TRUE(child->write("a\n").has_value());
  ASSERT_TRUE(child->write("b\n").has_value());
  EXPECT_FALSE(child->finished());
  // End of input makes read fail, which ends the loop and lets the script reach exit 3.
  child->closeInput();
  ASSERT_TRUE(child->waitFor(10s));
  const processRun run = child->wait();
  EXPECT_EQ(run.Status, 3);
  EXPECT_EQ(run.Out, "got a\ngot b\n");
}

TEST(Process, TerminatingOrDroppingARunningProcessEndsIt) {
  Result<runningProcess> child = runningProcess::start("sleep", {"30"});
  ASSERT_TRUE(child.has_value());
  EXPECT_FALSE(child->waitFor(100ms));
  child->terminate();
  // Checked without another wait: terminate must not return before the child has ended.
  EXPECT_TRUE(child->finished());
  EXPECT_EQ(child->wait().Status, 128 + 15);
  EXPECT_FALSE(child->write("late\n").has_value());
}

TEST(Process, SearchPathLookUp) {
  const std::optional<std::string> sh = findOnSearchPath("sh");
  ASSERT_TRUE(sh.has_value());
  EXPECT_TRUE(sh->ends_with("/sh"));
  EXPECT_FALSE(findOnSearchPath("custodex-no-such-program-on-path").has_value());
  EXPECT_FALSE(findOnSearchPath("bin/sh").has_value());
}

}  // namespace
}  // namespace custodex
