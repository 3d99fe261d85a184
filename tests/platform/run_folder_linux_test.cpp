// The run's own temporary folder: gone when the run ends, however it ends. Each run is a forked
// process of this test, ended the way a person or the system ends the program.
#include "platform/run_folder.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/scratch.hpp"
#include "testing/environment.hpp"

namespace custodex {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPrefix = "custodex-ikona-";

class runFolderTest : public testing::scratchTest {
 protected:
  void SetUp() override {
    scratchTest::SetUp();
    tmpdir_.emplace("TMPDIR", root().c_str());
  }
  std::set<std::string> left() const { return testing::namesIn(root()); }

 private:
  std::optional<testing::scopedEnv> tmpdir_;
};

// A run in a child process: makes its folder with a file in it, says so, and waits to be ended.
// Returns the child's pid once the folder is made.
pid_t startRun() {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    Result<runFolder> folder = runFolder::make(kPrefix);
    if (!folder) ::_exit(2);
    std::ofstream(folder->path() / "mark.png") << "icon";
    if (::write(ready[1], "y", 1) != 1) ::_exit(3);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char said = 0;
  const bool made = ::read(ready[0], &said, 1) == 1;
  ::close(ready[0]);
  if (!made && child > 0) ::waitpid(child, nullptr, 0);
  return made ? child : -1;
}

// Ends the run with `sig` and returns the signal that ended it (0: it exited).
int endRun(pid_t run, int sig) {
  ::kill(run, sig);
  int status = 0;
  ::waitpid(run, &status, 0);
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

TEST_F(runFolderTest, EndingSignalsRemoveTheFolderAndStillEndTheRun) {
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    const pid_t run = startRun();
    ASSERT_GT(run, 0);
    ASSERT_EQ(left().size(), 1u);
    // Ended by the signal as it would have been without us: the launcher reports it as such.
    EXPECT_EQ(endRun(run, sig), sig);
    EXPECT_TRUE(left().empty());
  }
}

TEST_F(runFolderTest, WhatAKilledRunLeftTheNextRunRemovesButNotALiveRunsFolder) {
  const pid_t killed = startRun();
  ASSERT_GT(killed, 0);
  ASSERT_EQ(endRun(killed, SIGKILL), SIGKILL);
  const std::set<std::string> stale = left();
  ASSERT_EQ(stale.size(), 1u) << "only SIGKILL leaves the folder";

  const pid_t live = startRun();
  ASSERT_GT(live, 0);
  // A folder another run may have only just made (not marked yet), and one that is no run's.
  fs::create_directory(root() / "custodex-ikona-7");
  fs::create_directory(root() / "custodex-ikony");
  std::set<std::string> kept = left();
  for (const std::string& name : stale) kept.erase(name);

  removeLeftRunFolders(kPrefix);

  EXPECT_EQ(left(), kept);
  EXPECT_EQ(endRun(live, SIGTERM), SIGTERM);
}

TEST_F(runFolderTest, TheOwnerRemovesItsFolderAndItsLock) {
  Result<runFolder> folder = runFolder::make(kPrefix);
  ASSERT_TRUE(folder.has_value()) << folder.error().message();
  const fs::path path = folder->path();
  EXPECT_EQ(path.parent_path(), root());
  EXPECT_TRUE(path.filename().native().starts_with(kPrefix));
  // Held by this run: a later run's clean-up leaves it.
  removeLeftRunFolders(kPrefix);
  EXPECT_TRUE(fs::is_directory(path));
  ASSERT_TRUE(folder->remove().has_value());
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace custodex
