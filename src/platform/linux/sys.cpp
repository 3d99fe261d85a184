/*
 * Resolves relative paths inside an already open folder and turns the results of system calls into
 * the program's own types. openBeneath does the kernel call and reports a negated errno;
 * openBeneathOrFail wraps that into an owned descriptor or an error. openParentBeneath builds on
 * both to split a path into an open parent and a last name, for calls that work by name in a
 * folder. Errors are built by systemFailure, which keeps the numeric code beside the text.
 */
#include "platform/linux/sys.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "base/system_text.hpp"

namespace custodex::linux_sys {

namespace {
// The kernel gives up on a confined ".." resolution when a rename races with it; a few retries
// cover honest races, an attacker renaming in a loop still gets a failure.
constexpr int kResolveRetries = 32;
constexpr std::string_view kEscapeCause = "cesta vedie mimo svojho priečinka";
}  // namespace

Error systemFailure(std::string_view op, std::string_view path, int code) {
  // The kernel's text for a refused escape, "invalid cross-device link", would only mislead.
  if (code == EXDEV)
    return Error::withPayload(systemErrorText(op, path, kEscapeCause, ""),
                              systemError{std::string(op), std::string(path), code});
  return makeSystemError(std::string(op), std::string(path), code);
}

fileInfo infoFromStat(const struct stat& st) {
  fileInfo info;
  if (S_ISREG(st.st_mode))
    info.Type = fileType::regular;
  else if (S_ISDIR(st.st_mode))
    info.Type = fileType::directory;
  else if (S_ISLNK(st.st_mode))
    info.Type = fileType::symlink;
  else
    info.Type = fileType::other;
  info.Size = st.st_size;
  info.ModifiedSeconds = st.st_mtim.tv_sec;
  info.ModifiedNanoseconds = static_cast<std::int32_t>(st.st_mtim.tv_nsec);
  // Keeps the permission, setuid, setgid and sticky bits and drops the file type: a regular file's
  // 0100644 becomes 0644.
  info.Mode = st.st_mode & 07777;
  info.Identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  return info;
}

int openBeneath(int dirFd, const char* relative, int flags, mode_t mode) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  // The kernel refuses a mode without O_CREAT or O_TMPFILE.
  how.mode = (flags & (O_CREAT | __O_TMPFILE)) != 0 ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  for (int attempt = 0;; ++attempt) {
    const long fd = syscall(SYS_openat2, dirFd, relative, &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    const int code = errno;
    // EINTR is retried without a limit, but attempt counts those rounds too. With EAGAIN alone,
    // attempts 0 to 31 go round again and the 33rd call's failure is returned.
    if (code == EINTR || (code == EAGAIN && attempt < kResolveRetries)) continue;
    return -code;
  }
}

Result<fileDescriptor> openBeneathOrFail(const dirHandle& dir, const std::filesystem::path& relative, int flags,
                                         mode_t mode, std::string_view op) {
  if (!dir.isOpen()) return systemFailure(op, joinForMessage(dir, relative), EBADF);
  const int fd = openBeneath(dir.native(), relative.c_str(), flags, mode);
  if (fd < 0) return systemFailure(op, joinForMessage(dir, relative), -fd);
  return fileDescriptor(fd);
}

// Works on the text first: "a/b/c//" loses its trailing slashes, then splits into "a/b" and "c".
// Only the parent is opened; the last name need not exist.
Result<parentEntry> openParentBeneath(const dirHandle& dir, const std::filesystem::path& relative,
                                      std::string_view op) {
  std::string rel = relative.native();
  while (rel.size() > 1 && rel.ends_with('/')) rel.pop_back();
  const std::size_t slash = rel.rfind('/');
  std::string parent = slash == std::string::npos ? "." : rel.substr(0, slash);
  std::string name = slash == std::string::npos ? rel : rel.substr(slash + 1);
  // Tested before the parent is used, because "/x" splits into an empty parent. EXDEV gives it the
  // same text as an escape the kernel refuses.
  if (rel.starts_with('/')) return systemFailure(op, joinForMessage(dir, relative), EXDEV);
  if (name.empty() || name == "." || name == "..") return systemFailure(op, joinForMessage(dir, relative), EINVAL);
  // The borrowed folder does not own its descriptor, so the result is usable only while dir stays
  // open.
  if (slash == std::string::npos) return parentEntry{parentFolder::borrowed(dir), std::move(name)};
  auto fd = openBeneathOrFail(dir, parent, O_PATH | O_DIRECTORY, 0, op);
  // Built anew so that the message names the whole path asked for, not just its parent. The code
  // comes from the payload, so openBeneathOrFail's errors must all carry a systemError.
  if (!fd) return systemFailure(op, joinForMessage(dir, relative), as<systemError>(fd.error())->Code);
  return parentEntry{parentFolder(std::move(*fd)), std::move(name)};
}

namespace {
struct dirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};
}  // namespace

// The duplicate shares its read position with the caller's descriptor, so listing moves that one
// too.
Result<std::vector<std::string>> readNames(const fileDescriptor& folder, std::string_view path) {
  // The stream owns a duplicate, so the caller's descriptor survives the stream's close.
  fileDescriptor copy(::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0));
  if (!copy.valid()) return systemFailure("readdir", path, errno);
  std::unique_ptr<DIR, dirCloser> stream(::fdopendir(copy.get()));
  if (!stream) return systemFailure("readdir", path, errno);
  // fdopendir takes the descriptor over only on success; releasing it earlier would leak it on
  // failure, and not releasing it would close it twice.
  copy.release();
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on an error; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    const dirent* entry = ::readdir(stream.get());
    if (entry == nullptr) {
      if (errno != 0) return systemFailure("readdir", path, errno);
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  // std::string compares as unsigned bytes: the byte order that names are listed in everywhere.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace custodex::linux_sys
