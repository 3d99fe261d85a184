// The exclusive lock on Windows: held against a second open in the same process and against a second
// process (this test program started again), released by closing the file.
#include <gtest/gtest.h>
#include <process.h>

#include <cstdlib>
#include <string>

#include "platform/dir.hpp"
#include "platform/executable.hpp"
#include "platform/lock.hpp"
#include "platform/paths.hpp"
#include "windows_support.hpp"

namespace custodex::testing {
namespace {

constexpr const char* kChildLockFile = "CUSTODEX_TEST_LOCK_FILE";
constexpr const char* kChildExpects = "CUSTODEX_TEST_LOCK_EXPECT";

// Starts this test program again to run LockChild alone; true when that child passed.
bool childPasses(const fs::path& lockFile, const char* expect) {
  _wputenv_s(L"CUSTODEX_TEST_LOCK_FILE", lockFile.c_str());
  _putenv_s(kChildExpects, expect);
  const fs::path self = executablePath().value();
  const std::wstring quoted = L"\"" + self.native() + L"\"";
  const wchar_t* args[] = {quoted.c_str(), L"--gtest_filter=LockChild.TriesTheLock", nullptr};
  const intptr_t status = _wspawnv(_P_WAIT, self.c_str(), args);
  _putenv_s(kChildLockFile, "");
  _putenv_s(kChildExpects, "");
  return status == 0;
}

using LockWindows = windowsScratchTest;

TEST_F(LockWindows, HeldAgainstEveryOtherOpenUntilClosed) {
  auto first = createExclusive(inside(), "job.lock");
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(lockExclusive(*first).has_value());

  auto second = openRead(inside(), "job.lock");
  ASSERT_TRUE(second.has_value());
  auto refused = lockExclusive(*second);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(is(refused.error(), errLocked)) << refused.error().message();
  EXPECT_TRUE(childPasses(root() / "inside" / "job.lock", "locked"));

  // The lock keeps others off the lock alone: the file's content stays readable.
  ASSERT_TRUE(written(openWrite(inside(), "job.lock"), "pid").has_value());
  EXPECT_EQ(readText(root() / "inside" / "job.lock"), "pid");

  ASSERT_TRUE(first->close().has_value());
  EXPECT_TRUE(childPasses(root() / "inside" / "job.lock", "free"));
  EXPECT_TRUE(lockExclusive(*second).has_value());
}

// Run by childPasses in a second process; skipped when the program runs for itself.
TEST(LockChild, TriesTheLock) {
  const char* file = std::getenv(kChildLockFile);
  const char* expect = std::getenv(kChildExpects);
  if (file == nullptr || *file == '\0') GTEST_SKIP() << "runs only as the second process of LockWindows";
  auto opened = openRead(fs::path(_wgetenv(L"CUSTODEX_TEST_LOCK_FILE")));
  ASSERT_TRUE(opened.has_value()) << opened.error().message();
  const Result<> locked = lockExclusive(*opened);
  if (std::string(expect) == "locked") {
    ASSERT_FALSE(locked.has_value());
    EXPECT_TRUE(is(locked.error(), errLocked)) << locked.error().message();
  } else {
    EXPECT_TRUE(locked.has_value()) << locked.error().message();
  }
}

}  // namespace
}  // namespace custodex::testing
