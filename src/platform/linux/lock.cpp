/*
 * Takes an exclusive flock without waiting; when another holder has it, the error also wraps
 * errLocked, so callers can tell that from other failures.
 */
#include "platform/lock.hpp"

#include <sys/file.h>

#include <cerrno>

#include "platform/linux/sys.hpp"

namespace custodex {

Result<> lockExclusive(const fileHandle& file) {
  for (;;) {
    if (::flock(file.native(), LOCK_EX | LOCK_NB) == 0) return {};
    const int code = errno;
    if (code == EINTR) continue;
    Error failure = linux_sys::systemFailure("flock", file.path(), code);
    if (code == EWOULDBLOCK) return Error::wrapping(failure.message(), {failure, errLocked});
    return failure;
  }
}

}  // namespace custodex
