#include "platform/remove.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/linux/sys.hpp"

namespace custodex {

using linux_sys::systemFailure;

namespace {

// Makes an owned folder that lacks owner read, write or search permission usable for removal. The
// change goes through the already opened descriptor (by its /proc name), so a link swapped in
// meanwhile cannot redirect it.
Result<> allowOwnerAccess(const fileDescriptor& folder, const struct stat& st, const std::string& path) {
  if ((st.st_mode & 0700) == 0700 || st.st_uid != ::geteuid()) return {};
  const std::string self = "/proc/self/fd/" + std::to_string(folder.get());
  if (::chmod(self.c_str(), (st.st_mode | 0700) & 07777) != 0) return systemFailure("chmod", path, errno);
  return {};
}

// Removes `name` in the folder `parent`; `path` names it in messages.
Result<> removeEntry(int parent, const std::string& name, const std::string& path) {
  struct stat st{};
  if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return {};
    return systemFailure("fstatat", path, errno);
  }
  if (!S_ISDIR(st.st_mode)) {
    if (::unlinkat(parent, name.c_str(), 0) != 0 && errno != ENOENT) return systemFailure("unlinkat", path, errno);
    return {};
  }
  const int pathFd = linux_sys::openBeneath(parent, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW, 0);
  if (pathFd < 0) {
    if (pathFd == -ENOENT) return {};
    return systemFailure("openat", path, -pathFd);
  }
  const fileDescriptor folder(pathFd);
  struct stat own{};
  if (::fstat(folder.get(), &own) != 0) return systemFailure("fstatat", path, errno);
  TRY(allowOwnerAccess(folder, own, path));
  const int listFd = linux_sys::openBeneath(folder.get(), ".", O_RDONLY | O_DIRECTORY, 0);
  if (listFd < 0) return systemFailure("openat", path, -listFd);
  const std::vector<std::string> names = TRY(linux_sys::readNames(fileDescriptor(listFd), path));
  for (const std::string& child : names) TRY(removeEntry(folder.get(), child, path + "/" + child));
  if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
    return systemFailure("unlinkat", path, errno);
  return {};
}

}  // namespace

Result<> removeAll(const dirHandle& dir, const std::filesystem::path& relative) {
  auto entry = linux_sys::openParentBeneath(dir, relative, "unlinkat");
  if (!entry) {
    if (isNotExist(entry.error())) return {};
    return entry.error();
  }
  return removeEntry(entry->Parent.get(), entry->Name, linux_sys::joinForMessage(dir, relative));
}

Result<> removeAll(const std::filesystem::path& path) {
  std::filesystem::path target = path;
  if (!target.has_filename()) target = target.parent_path();  // "a/b/" names "a/b"
  const std::string name = target.filename().native();
  if (name.empty() || name == "." || name == "..") return systemFailure("unlinkat", path.native(), EINVAL);
  std::filesystem::path parent = target.parent_path();
  if (parent.empty()) parent = ".";
  auto dir = openDir(parent);
  if (!dir) {
    if (isNotExist(dir.error())) return {};
    return dir.error();
  }
  return removeEntry(dir->native(), name, target.native());
}

}  // namespace custodex
