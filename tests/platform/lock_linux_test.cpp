/*
 * Checks that an exclusive lock shuts out a second open in the same process as well as other
 * processes, and that only a held lock is reported as errLocked. The lock is flock's, which
 * belongs to the open file and not to the process, so two opens in one program do compete. Other
 * processes are played by the flock command and by a forked child.
 */
#include "platform/lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/dir.hpp"
#include "platform/paths.hpp"
#include "platform/scratch.hpp"

namespace custodex {
namespace {

namespace fs = std::filesystem;

class lockTest : public testing::scratchTest {};

// Whether another process (util-linux flock) could take the lock right now.
bool freeForOtherProcess(const fs::path& path) {
  // The single quotes carry spaces in the path but not a quote inside it. --nonblock turns a held
  // lock into a failing status instead of a wait, and the lock is gone again when the command
  // ends.
  const std::string command = "flock --nonblock --exclusive '" + path.native() + "' true";
  return std::system(command.c_str()) == 0;
}

TEST_F(lockTest, HeldLockIsRefusedToASecondOpenUntilClosed) {
  dirHandle dir = *openDir(root());
  fileHandle first = *openOrCreate(dir, ".lock");
  ASSERT_TRUE(lockExclusive(first));
  EXPECT_FALSE(freeForOtherProcess(root() / ".lock"));

  fileHandle second = *openOrCreate(dir, ".lock");
  auto refused = lockExclusive(second);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(is(refused.error(), errLocked));
  EXPECT_EQ(refused.error().message(), "Uzamknutie " + (root() / ".lock").native() +
                                           ": je dočasne obsadený, napríklad iným programom (Resource temporarily "
                                           "unavailable)");
  ASSERT_NE(as<systemError>(refused.error()), nullptr);
  EXPECT_EQ(as<systemError>(refused.error())->Op, "flock");

  ASSERT_TRUE(first.close());
  EXPECT_TRUE(lockExclusive(second)) << "closing the holder releases the lock";
  ASSERT_TRUE(second.close());
  EXPECT_TRUE(freeForOtherProcess(root() / ".lock"));
}

TEST_F(lockTest, LockHeldByAnotherProcessIsRefused) {
  const fs::path path = root() / ".lock";
  testing::writeText(path, "");
  // The other process takes the lock with the system call itself, says so through one pipe and
  // keeps it until the other pipe is closed.
  int ready[2], done[2];
  // `ready` carries the child's one-byte verdict; `done` carries no data, its closing is the
  // signal.
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    ::close(done[1]);  // else its own copy would keep the pipe from ending
    const int fd = ::open(path.c_str(), O_RDONLY);
    // A failure is sent as 'n' too, so the parent fails its check instead of waiting for a byte.
    const char ok = (fd >= 0 && ::flock(fd, LOCK_EX) == 0) ? 'y' : 'n';
    (void)!::write(ready[1], &ok, 1);
    char end;
    (void)!::read(done[0], &end, 1);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(done[0]);
  char ok = 0;
  // Blocks until the child has tried the lock, so the attempt below cannot come first.
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');
  fileHandle mine = *openRead(path);
  auto refused = lockExclusive(mine);
  ::close(done[1]);
  ::close(ready[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Checked only after the child has been released and reaped, so a failure here leaves no process
  // behind.
  ASSERT_FALSE(refused);
  EXPECT_TRUE(is(refused.error(), errLocked));
  EXPECT_TRUE(lockExclusive(mine)) << "the lock is free once the other process has ended";
}

TEST_F(lockTest, OtherFailuresAreNotTakenForAHeldLock) {
  // A closed handle makes flock fail for another reason than a holder, and callers must not read
  // that as "in use".
  fileHandle closed = *openOrCreate(*openDir(root()), ".lock");
  ASSERT_TRUE(closed.close());
  auto failed = lockExclusive(closed);
  ASSERT_FALSE(failed);
  EXPECT_FALSE(is(failed.error(), errLocked));
  EXPECT_EQ(as<systemError>(failed.error())->Op, "flock");
}

}  // namespace
}  // namespace custodex
