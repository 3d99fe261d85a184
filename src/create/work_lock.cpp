#include "create/work_lock.hpp"

#include <string>

#include "create/work_folder.hpp"
#include "platform/dir.hpp"
#include "platform/lock.hpp"
#include "platform/paths.hpp"

namespace custodex {
namespace {

Error invalidLock() { return Error("Neplatný zámok pracovnej úlohy"); }

// A lock file that exists must be a plain file: locking a folder, a device or the target of a link
// would not keep anybody off this job.
Result<> checkLockFile(const std::filesystem::path& path) {
  Result<fileInfo> info = lstatPath(path);
  if (!info) {
    if (isNotExist(info.error())) return {};
    return std::unexpected(info.error());
  }
  if (!info->isRegular()) return invalidLock();
  return {};
}

}  // namespace

Result<> lockWorkFile(const fileHandle& file) { return lockExclusive(file); }

Result<fileHandle> acquireWorkLock(const std::filesystem::path& workFolder) {
  const std::string name(kWorkLockFile);
  TRY(checkLockFile(workFolder / pathFromText(name)));
  // Opened through the folder's handle, which refuses a link as the last component: something put
  // in place of the lock file since the look cannot redirect the open.
  const dirHandle folder = TRY(openDir(workFolder));
  fileHandle file = TRY(openOrCreate(folder, pathFromText(name), kFileMode));
  const fileInfo opened = TRY(file.info());
  if (!opened.isRegular()) return invalidLock();  // the destructor closes it
  if (Result<> locked = lockWorkFile(file); !locked) {
    // The cause stays findable; the user only needs to know that the job is busy.
    return Error::wrapping("Na tejto príprave už pracuje iné okno programu", {locked.error()});
  }
  return file;
}

}  // namespace custodex
