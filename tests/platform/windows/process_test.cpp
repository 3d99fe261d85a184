// Child processes on Windows: this test program started again as the child (ProcessChild below),
// fed a large input on its standard input, its outputs and exit status collected, ended when the
// context is cancelled; arguments with blanks, quotes and backslashes arrive as they were given.
// (runningProcess has no case here yet.)
#include <gtest/gtest.h>
#include <io.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/executable.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "testing/environment.hpp"

namespace custodex::testing {
namespace {

constexpr const char* kChildRole = "CUSTODEX_TEST_CHILD_ROLE";

std::vector<std::string> childArgs(std::vector<std::string> extra = {}) {
  std::vector<std::string> args = {"--gtest_filter=ProcessChild.Acts", "--gtest_brief=1"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

std::string self() { return pathText(executablePath().value()); }

TEST(ProcessWindows, FeedsInputAndCollectsOutputsAndStatus) {
  const scopedEnv role(kChildRole, "echo");
  // More than any pipe holds: the child writes while it reads, so neither side may wait on the other.
  std::string input;
  for (int i = 0; input.size() < 3u << 20; ++i) input += "riadok " + std::to_string(i) + " čučoriedka\n";
  auto run = runCaptured(Context{}, self(), childArgs(), input);
  ASSERT_TRUE(run.has_value()) << run.error().message();
  EXPECT_EQ(run->Status, 3);
  EXPECT_EQ(run->Err.size(), input.size());
  EXPECT_TRUE(run->Err == input);
}

TEST(ProcessWindows, ArgumentsArriveAsGiven) {
  const scopedEnv role(kChildRole, "arguments");
  const std::vector<std::string> tricky = {"",           "two words",       "quote\"inside",
                                           "trailing\\", "back\\\\\"slash", "a\\b c\\"};
  auto run = runCaptured(Context{}, self(), childArgs(tricky));
  ASSERT_TRUE(run.has_value()) << run.error().message();
  std::string expected;
  for (const std::string& arg : tricky) expected += "[" + arg + "]";
  EXPECT_EQ(run->Err, expected);
}

TEST(ProcessWindows, CancellationEndsTheChild) {
  const scopedEnv role(kChildRole, "sleep");
  Context ctx;
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ctx.cancel();
  });
  const auto started = std::chrono::steady_clock::now();
  auto run = runCaptured(ctx, self(), childArgs());
  canceller.join();
  ASSERT_FALSE(run.has_value());
  EXPECT_TRUE(is(run.error(), errContextCanceled)) << run.error().message();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

TEST(ProcessWindows, FindsProgramsOnTheSearchPath) {
  const auto cmd = findOnSearchPath("cmd");
  ASSERT_TRUE(cmd.has_value());
  EXPECT_TRUE(statPath(pathFromText(*cmd)).value().isRegular()) << *cmd;
  EXPECT_FALSE(findOnSearchPath("custodex-no-such-program").has_value());
  auto missing = runCaptured(Context{}, "custodex-no-such-program", {});
  EXPECT_FALSE(missing.has_value());
}

// The child's part, chosen by the environment; skipped when the program runs for itself. What it
// reports goes to standard error, which GoogleTest leaves alone.
TEST(ProcessChild, Acts) {
  const char* role = std::getenv(kChildRole);
  if (role == nullptr || *role == '\0') GTEST_SKIP() << "runs only as the child of ProcessWindows";
  const std::string what = role;
  // Bytes as they are: the C runtime's text mode would turn "\n" into "\r\n" (0x8000 is _O_BINARY).
  _setmode(_fileno(stdin), 0x8000);
  _setmode(_fileno(stderr), 0x8000);
  if (what == "echo") {
    std::string all((std::istreambuf_iterator<char>(std::cin)), {});
    std::fwrite(all.data(), 1, all.size(), stderr);
    std::fflush(stderr);
    std::_Exit(3);
  }
  if (what == "arguments") {
    // The arguments after the two of childArgs, as the C runtime parsed them (its narrow main reads
    // the system's code page, so the table above keeps to ASCII).
    for (std::size_t i = 3; i < ::testing::internal::GetArgvs().size(); ++i)
      std::fprintf(stderr, "[%s]", ::testing::internal::GetArgvs()[i].c_str());
    std::fflush(stderr);
    std::_Exit(0);
  }
  if (what == "sleep") std::this_thread::sleep_for(std::chrono::minutes(10));
  std::_Exit(1);
}

}  // namespace
}  // namespace custodex::testing
