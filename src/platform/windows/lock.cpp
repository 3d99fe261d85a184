#include "platform/lock.hpp"

#include "platform/windows/sys.hpp"

namespace custodex {

// Windows locks byte ranges, and a locked range also refuses the reads and writes of every other
// open: the lock takes one byte far beyond any content, so that it keeps others off the lock alone.
Result<> lockExclusive(const fileHandle& file) {
  OVERLAPPED where{};
  where.Offset = 0xfffffffeu;
  where.OffsetHigh = 0x7fffffffu;
  if (LockFileEx(file.native(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where)) return {};
  const DWORD code = GetLastError();
  Error failure = windows_sys::systemFailure("flock", file.path(), code);
  if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING)
    return Error::wrapping(failure.message(), {failure, errLocked});
  return failure;
}

}  // namespace custodex
