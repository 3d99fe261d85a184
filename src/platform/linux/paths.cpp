/*
 * Looks up, opens, creates, renames, removes and syncs files by path, turning errno into errors
 * that name the path. Opens go through openPath, which retries after a signal and hands back a
 * handle that owns the descriptor. Both stat variants share statWith and differ only in whether a
 * final link is followed.
 */
#include "platform/paths.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/linux/sys.hpp"

namespace custodex {

using linux_sys::systemFailure;

namespace {

Result<fileInfo> statWith(const char* op, const std::filesystem::path& path, bool followLinks) {
  struct stat st {};
  const int rc = followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0) return systemFailure(op, path.native(), errno);
  return linux_sys::infoFromStat(st);
}

Result<fileHandle> openPath(const std::filesystem::path& path, int flags, mode_t mode) {
  for (;;) {
    // O_CLOEXEC is set in the open itself, so a child started by another thread cannot inherit the
    // descriptor in between.
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    if (fd >= 0) return fileHandle(fileDescriptor(fd), path.native());
    if (errno != EINTR) return systemFailure("open", path.native(), errno);
  }
}

}  // namespace

std::string pathText(const std::filesystem::path& path) { return path.native(); }

std::filesystem::path pathFromText(std::string_view utf8) { return std::filesystem::path(std::string(utf8)); }

// Linux separates with "/" alone, so the generic form is the native one.
std::string genericPathText(const std::filesystem::path& path) { return path.native(); }

Result<fileInfo> lstatPath(const std::filesystem::path& path) { return statWith("lstat", path, false); }

Result<fileInfo> statPath(const std::filesystem::path& path) { return statWith("stat", path, true); }

Result<fileHandle> openRead(const std::filesystem::path& path) {
  fileHandle file = TRY(openPath(path, O_RDONLY | O_NONBLOCK, 0));
  // O_NONBLOCK only kept a named pipe from hanging the open; reads must block as usual.
  const int flags = ::fcntl(file.native(), F_GETFL);
  // Only O_NONBLOCK is cleared and the other flags are written back; if they cannot be read, the
  // second fcntl is not tried.
  if (flags < 0 || ::fcntl(file.native(), F_SETFL, flags & ~O_NONBLOCK) != 0)
    return systemFailure("fcntl", file.path(), errno);
  return file;
}

Result<fileHandle> createExclusive(const std::filesystem::path& path, std::uint32_t mode) {
  // O_EXCL makes the open fail with EEXIST when the name is taken, even by a dangling link. The
  // umask still narrows the mode.
  return openPath(path, O_WRONLY | O_CREAT | O_EXCL, mode);
}

Result<> makeDir(const std::filesystem::path& path, std::uint32_t mode) {
  if (::mkdir(path.c_str(), mode) != 0) return systemFailure("mkdir", path.native(), errno);
  return {};
}

Result<> removeFile(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return systemFailure("remove", path.native(), errno);
  return {};
}

Result<> renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  const int code = errno;
  // Only these two codes lead to the fallback; others, such as EEXIST for a taken name, are final.
  if (code != EINVAL && code != ENOSYS) return systemFailure("rename", from.native(), code);
  // Some file systems (NFS among them) cannot rename without replacing: test the new name, then
  // rename. Only a racing writer in the same folder can slip in between.
  struct stat st {};
  // lstat rather than stat, so that a dangling link at the new name also counts as taken.
  if (::lstat(to.c_str(), &st) == 0) return systemFailure("rename", to.native(), EEXIST);
  // Only ENOENT shows that the name is free; after any other error it is unknown, so nothing is
  // renamed.
  if (errno != ENOENT) return systemFailure("rename", to.native(), errno);
  if (::rename(from.c_str(), to.c_str()) != 0) return systemFailure("rename", from.native(), errno);
  return {};
}

Result<std::filesystem::path> resolveLinks(const std::filesystem::path& path) {
  // Given a null buffer, realpath allocates the result with malloc, so it has to be released with
  // free.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return systemFailure("realpath", path.native(), errno);
  return std::filesystem::path(resolved.get());
}

Result<> syncPath(const std::filesystem::path& path) {
  // A read-only open works for folders too, which lets their entries be synced. O_NONBLOCK can
  // stay on because nothing is read.
  fileHandle file = TRY(openPath(path, O_RDONLY | O_NONBLOCK, 0));
  TRY(file.sync());
  // Closed explicitly so that an error from close reaches the caller.
  return file.close();
}

}  // namespace custodex
