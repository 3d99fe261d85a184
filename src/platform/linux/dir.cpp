/*
 * Carries out the folder-handle operations on Linux with two confined routes. What can be opened
 * is resolved beneath the handle in one step and then used through its descriptor. Creating,
 * removing, linking and renaming a name have no such confined call, so the parent folder is opened
 * beneath the handle first and the "at" call gets just that descriptor and the last name. openDir
 * is the entry point that supplies the first handle. Failures of either route come back as system
 * errors naming the handle's folder joined with the relative path.
 */
#include "platform/dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/linux/sys.hpp"
#include "platform/paths.hpp"

namespace custodex {

using linux_sys::joinForMessage;
using linux_sys::openBeneathOrFail;
using linux_sys::openParentBeneath;
using linux_sys::systemFailure;

namespace {

// Callers that cannot create pass mode 0, because openat2 refuses a mode given without O_CREAT.
Result<fileHandle> openFileBeneath(const dirHandle& dir, const std::filesystem::path& relative, int flags,
                                   std::uint32_t mode) {
  auto fd = TRY(openBeneathOrFail(dir, relative, flags, mode, "openat"));
  return fileHandle(std::move(fd), joinForMessage(dir, relative));
}

}  // namespace

Result<dirHandle> openDir(const std::filesystem::path& path) {
  // O_PATH needs no read permission on the folder and is enough to resolve names below it, but
  // such a descriptor can be neither listed nor flushed; listDir and syncDir therefore open the
  // folder again. O_CLOEXEC keeps the handle out of started programs.
  const int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return systemFailure("open", path.native(), errno);
  return dirHandle(fileDescriptor(fd), path);
}

Result<dirHandle> openSubdir(const dirHandle& dir, const std::filesystem::path& relative) {
  // Without O_NOFOLLOW a link to a folder is accepted here, as long as it stays beneath the
  // handle.
  auto fd = TRY(openBeneathOrFail(dir, relative, O_PATH | O_DIRECTORY, 0, "openat"));
  return dirHandle(std::move(fd), joinedPath(dir, relative));
}

Result<fileHandle> openRead(const dirHandle& dir, const std::filesystem::path& relative) {
  fileHandle file = TRY(openFileBeneath(dir, relative, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0));
  // O_NONBLOCK only kept a named pipe from hanging the open; reads must block as usual.
  const int flags = ::fcntl(file.native(), F_GETFL);
  // Clears this one flag and writes the other status flags back as read. On failure the handle's
  // destructor closes the file.
  if (flags < 0 || ::fcntl(file.native(), F_SETFL, flags & ~O_NONBLOCK) != 0)
    return systemFailure("fcntl", file.path(), errno);
  return file;
}

Result<fileHandle> openWrite(const dirHandle& dir, const std::filesystem::path& relative) {
  return openFileBeneath(dir, relative, O_WRONLY | O_NOFOLLOW, 0);
}

Result<fileHandle> createExclusive(const dirHandle& dir, const std::filesystem::path& relative, std::uint32_t mode) {
  // O_EXCL makes O_NOFOLLOW unnecessary: together with O_CREAT it fails on an existing link too,
  // even a dangling one.
  return openFileBeneath(dir, relative, O_WRONLY | O_CREAT | O_EXCL, mode);
}

Result<fileHandle> openOrCreate(const dirHandle& dir, const std::filesystem::path& relative, std::uint32_t mode) {
  return openFileBeneath(dir, relative, O_RDWR | O_CREAT | O_NOFOLLOW, mode);
}

Result<> makeDir(const dirHandle& dir, const std::filesystem::path& relative, std::uint32_t mode) {
  auto entry = TRY(openParentBeneath(dir, relative, "mkdirat"));
  // EEXIST must reach the caller as it is: makeDirs relies on it to tell a name already taken from
  // a real failure. The process umask may narrow the mode.
  if (::mkdirat(entry.Parent.get(), entry.Name.c_str(), mode) != 0)
    return systemFailure("mkdirat", joinForMessage(dir, relative), errno);
  return {};
}

Result<fileInfo> lstatAt(const dirHandle& dir, const std::filesystem::path& relative) {
  const std::string& rel = relative.native();
  const std::string last = std::filesystem::path(rel).filename().native();
  // "." and ".." name folders, never links: resolving the whole path beneath the handle is exact
  // and keeps ".." from looking above the handle.
  if (last.empty() || last == "." || last == "..") {
    // Taken for "sub/..", whose last part is "..", and for "sub/", whose last part is empty.
    auto fd = TRY(openBeneathOrFail(dir, relative, O_PATH | O_NOFOLLOW, 0, "fstatat"));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return systemFailure("fstatat", joinForMessage(dir, relative), errno);
    return linux_sys::infoFromStat(st);
  }
  auto entry = TRY(openParentBeneath(dir, relative, "fstatat"));
  struct stat st {};
  if (::fstatat(entry.Parent.get(), entry.Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return systemFailure("fstatat", joinForMessage(dir, relative), errno);
  return linux_sys::infoFromStat(st);
}

Result<fileInfo> statAt(const dirHandle& dir, const std::filesystem::path& relative) {
  // An O_PATH open needs no read permission on the entry and does not wait on a named pipe. fstat
  // then describes exactly what was opened, with no second lookup that a swapped name could
  // redirect.
  auto fd = TRY(openBeneathOrFail(dir, relative, O_PATH, 0, "fstatat"));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return systemFailure("fstatat", joinForMessage(dir, relative), errno);
  return linux_sys::infoFromStat(st);
}

Result<> removeFile(const dirHandle& dir, const std::filesystem::path& relative) {
  auto entry = TRY(openParentBeneath(dir, relative, "unlinkat"));
  // Without AT_REMOVEDIR the call refuses a folder, so a wrong path cannot remove one here.
  if (::unlinkat(entry.Parent.get(), entry.Name.c_str(), 0) != 0)
    return systemFailure("unlinkat", joinForMessage(dir, relative), errno);
  return {};
}

Result<> removeDir(const dirHandle& dir, const std::filesystem::path& relative) {
  auto entry = TRY(openParentBeneath(dir, relative, "unlinkat"));
  if (::unlinkat(entry.Parent.get(), entry.Name.c_str(), AT_REMOVEDIR) != 0)
    return systemFailure("unlinkat", joinForMessage(dir, relative), errno);
  return {};
}

Result<bool> linkNoReplace(const dirHandle& fromDir, const std::filesystem::path& from, const dirHandle& toDir,
                           const std::filesystem::path& to) {
  auto source = TRY(openParentBeneath(fromDir, from, "linkat"));
  auto target = TRY(openParentBeneath(toDir, to, "linkat"));
  // Without AT_SYMLINK_FOLLOW a link in place of the file is linked itself, never what it points to.
  if (::linkat(source.Parent.get(), source.Name.c_str(), target.Parent.get(), target.Name.c_str(), 0) == 0) return true;
  const int code = errno;
  // Cases where a copy can still succeed: no hard links on this file system, two different file
  // systems, or a file already at its limit of names (EMLINK). An existing target gives EEXIST,
  // which stays an error.
  if (code == EPERM || code == EOPNOTSUPP || code == EXDEV || code == EMLINK) return false;
  return systemFailure("linkat", joinForMessage(toDir, to), code);
}

Result<> renameNoReplace(const dirHandle& fromDir, const std::filesystem::path& from, const dirHandle& toDir,
                         const std::filesystem::path& to) {
  auto source = TRY(openParentBeneath(fromDir, from, "renameat"));
  auto target = TRY(openParentBeneath(toDir, to, "renameat"));
  if (::renameat2(source.Parent.get(), source.Name.c_str(), target.Parent.get(), target.Name.c_str(),
                  RENAME_NOREPLACE) == 0)
    return {};
  const int code = errno;
  // EINVAL and ENOSYS mean that the flag or the call is not supported, so nothing was renamed and
  // the fallback may try. Any other code, EEXIST included, is final.
  if (code != EINVAL && code != ENOSYS) return systemFailure("renameat", joinForMessage(fromDir, from), code);
  // Some file systems (NFS among them) cannot rename without replacing: test the new name, then
  // rename. Only a racing writer in the same folder can slip in between.
  struct stat st {};
  if (::fstatat(target.Parent.get(), target.Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
    return systemFailure("renameat", joinForMessage(toDir, to), EEXIST);
  // Only ENOENT proves the new name free; after any other failure a plain rename might replace
  // something unseen.
  if (errno != ENOENT) return systemFailure("renameat", joinForMessage(toDir, to), errno);
  if (::renameat(source.Parent.get(), source.Name.c_str(), target.Parent.get(), target.Name.c_str()) != 0)
    return systemFailure("renameat", joinForMessage(fromDir, from), errno);
  return {};
}

Result<std::vector<std::string>> listDir(const dirHandle& dir, const std::filesystem::path& relative) {
  auto fd = TRY(openBeneathOrFail(dir, relative, O_RDONLY | O_DIRECTORY, 0, "openat"));
  return linux_sys::readNames(fd, joinForMessage(dir, relative));
}

Result<> syncDir(const dirHandle& dir) {
  auto fd = TRY(openBeneathOrFail(dir, ".", O_RDONLY | O_DIRECTORY, 0, "sync"));
  // fsync refuses an O_PATH descriptor, hence the fresh read-only open above instead of the
  // handle's own.
  if (::fsync(fd.get()) != 0) return systemFailure("sync", pathText(dir.path()), errno);
  return fd.close(pathText(dir.path()));
}

Result<fileSystemFlush> fileSystemFlush::open(const dirHandle& dir) {
  // A handle opened for paths only (O_PATH) is refused by syncfs; the folder is opened for reading.
  auto fd = TRY(openBeneathOrFail(dir, ".", O_RDONLY | O_DIRECTORY, 0, "sync"));
  return fileSystemFlush(std::move(fd), pathText(dir.path()));
}

Result<> fileSystemFlush::run() const {
  // A failed write-back is reported once per open descriptor, so a later run() that succeeds does
  // not cancel an earlier failure.
  if (::syncfs(descriptor_.get()) != 0) return systemFailure("sync", path_, errno);
  return {};
}

}  // namespace custodex
