/*
 * Exercises the lock that keeps a work folder to one worker, with real processes and the flock
 * command as rivals. lockHolder takes the lock in one of three ways and keeps it until release;
 * meanwhile the tests call acquireWorkLock and read its outcome text, or ask
 * freeForAnotherProgram. Two pipes connect a child holder with the test: over one the child
 * reports whether it has the lock, and the closing of the other tells it to end.
 */
#include "create/work_lock.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "create/create_testkit.hpp"
#include "create/work_folder.hpp"
#include "testing/process.hpp"

namespace custodex {
namespace {

namespace fs = std::filesystem;
using testing::modeOf;
using testing::outcomeText;
using testing::readText;
using testing::writeText;

const std::string kBusy = "Na tejto príprave už pracuje iné okno programu";

// Whether util-linux flock, another program altogether, could take the lock right now.
bool freeForAnotherProgram(const fs::path& lockFile) {
  // flock runs "true" only once it has the lock, so status 0 means free; with --nonblock a held
  // lock gives a nonzero status at once. The lock taken for the probe ends with the command.
  return testing::runProcess("flock", {"--nonblock", "--exclusive", lockFile.native(), "true"}).status == 0;
}

// Somebody else working on the job: this window's own second attempt, a second program window (a
// process of ours), or another program taking the same kind of lock.
enum class holderKind { sameWindow, otherWindow, otherProgram };

class lockHolder {
 public:
  lockHolder(holderKind kind, const fs::path& work) {
    if (kind == holderKind::sameWindow) {
      auto lock = acquireWorkLock(work);
      holding_ = lock.has_value();
      if (lock) own_ = std::move(*lock);
      return;
    }
    // ready carries the child's report to the test; done carries nothing but its own end to the
    // child. Each side closes the ends it does not use: a copy of done[1] left open in the child
    // would keep the child's read from ever ending.
    int ready[2], done[2];
    if (::pipe(ready) != 0 || ::pipe(done) != 0) return;
    child_ = ::fork();
    if (child_ == 0) {
      ::close(ready[0]);
      ::close(done[1]);
      if (kind == holderKind::otherProgram) {
        // flock prints once it holds the lock, then keeps it until its input ends.
        ::dup2(ready[1], 1);
        ::dup2(done[0], 0);
        const std::string lockFile = (work / kWorkLockFile).native();
        ::execlp("flock", "flock", "--exclusive", "--nonblock", lockFile.c_str(), "sh", "-c", "echo y; read x",
                 static_cast<char*>(nullptr));
        ::_exit(127);
      }
      auto lock = acquireWorkLock(work);
      const char ok = lock ? 'y' : 'n';
      (void)!::write(ready[1], &ok, 1);
      // Blocks until the test closes its end of done. _exit then ends the child without running
      // the test program's destructors, and the lock goes with the process.
      char end;
      (void)!::read(done[0], &end, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(done[0]);
    done_ = done[1];
    char ok = 0;
    // Waits until the holder reports or ends, so the outcome is settled when the constructor
    // returns. If fork failed or the child died before reporting, no writer is left, read returns
    // 0 and holding_ is false.
    holding_ = ::read(ready[0], &ok, 1) == 1 && ok == 'y';
    ::close(ready[0]);
  }
  ~lockHolder() { release(); }
  lockHolder(const lockHolder&) = delete;
  lockHolder& operator=(const lockHolder&) = delete;

  bool holding() const { return holding_; }

  // done_ has to be closed before waitpid, or the child would go on reading and the wait would not
  // end. The members are reset, so the destructor can call this again after an explicit release.
  void release() {
    own_.reset();
    if (done_ >= 0) ::close(done_);
    done_ = -1;
    // Passing -1 to waitpid would wait for any child of the test program.
    if (child_ > 0) {
      int status = 0;
      ::waitpid(child_, &status, 0);
    }
    child_ = -1;
    holding_ = false;
  }

 private:
  std::optional<fileHandle> own_;
  pid_t child_ = -1;
  int done_ = -1;
  bool holding_ = false;
};

class workLockTest : public testing::createTest {
 protected:
  fs::path lockFile() const { return root() / kWorkLockFile; }
};

TEST_F(workLockTest, LockFileIsCreatedEmptyAndLockedUntilClosed) {
  auto lock = acquireWorkLock(root());
  ASSERT_EQ(outcomeText(lock), "<success>");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(lockFile())));
  EXPECT_EQ(fs::file_size(lockFile()), 0u);
  EXPECT_EQ(modeOf(lockFile()), 0600u);
  EXPECT_FALSE(freeForAnotherProgram(lockFile()));
  ASSERT_TRUE(lock->close());
  EXPECT_TRUE(freeForAnotherProgram(lockFile())) << "closing the file releases the lock";
  EXPECT_TRUE(fs::exists(lockFile())) << "the lock file stays for the next run";
}

TEST_F(workLockTest, ExistingLockFileIsReusedWithoutTruncating) {
  writeText(lockFile(), "left by an older run");
  auto lock = acquireWorkLock(root());
  ASSERT_EQ(outcomeText(lock), "<success>");
  EXPECT_EQ(readText(lockFile()), "left by an older run");
}

TEST_F(workLockTest, ASecondWorkerIsTurnedAwayUntilTheFirstEnds) {
  const std::vector<std::pair<std::string, holderKind>> holders = {
      {"the same window", holderKind::sameWindow},
      {"another program window", holderKind::otherWindow},
      {"another program", holderKind::otherProgram},
  };
  for (const auto& [name, kind] : holders) {
    SCOPED_TRACE(name);
    lockHolder holder(kind, root());
    ASSERT_TRUE(holder.holding());
    auto refused = acquireWorkLock(root());
    EXPECT_EQ(outcomeText(refused), kBusy);
    if (!refused) {
      EXPECT_NE(as<systemError>(refused.error()), nullptr) << "the system's reason stays findable";
    }
    holder.release();
    auto taken = acquireWorkLock(root());
    EXPECT_EQ(outcomeText(taken), "<success>") << "the lock is free once the holder has ended";
  }
}

TEST_F(workLockTest, LockFileOfAnotherKindIsRefusedAndNotFollowed) {
  fs::create_directory(root() / "outside");
  writeText(root() / "outside" / "file", "outside");
  struct kindCase {
    std::string Name;
    std::function<void(const fs::path&)> Make;
  };
  const std::vector<kindCase> cases = {
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }},
      {"a link to a file outside", [this](const fs::path& p) { fs::create_symlink(root() / "outside" / "file", p); }},
      {"a dangling link", [this](const fs::path& p) { fs::create_symlink(root() / "outside" / "created", p); }},
      {"a named pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
  };
  for (const kindCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // remove_all deletes a link itself and not its target, so the outside file survives into the
    // next case.
    fs::remove_all(lockFile());
    c.Make(lockFile());
    EXPECT_EQ(outcomeText(acquireWorkLock(root())), "Neplatný zámok pracovnej úlohy");
  }
  EXPECT_EQ(readText(root() / "outside" / "file"), "outside");
  EXPECT_TRUE(freeForAnotherProgram(root() / "outside" / "file"));
  EXPECT_FALSE(fs::exists(root() / "outside" / "created")) << "a dangling link's target is not created";
}

TEST_F(workLockTest, MissingWorkFolderIsNotTakenForABusyJob) {
  auto missing = acquireWorkLock(root() / "missing");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(isNotExist(missing.error())) << missing.error().message();
}

}  // namespace
}  // namespace custodex
