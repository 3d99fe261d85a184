// The removal's system calls on Linux: entries looked at with fstatat and removed with unlinkat by
// name in their open parent; a folder held by an O_PATH descriptor opened with openat2 beneath it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/linux/sys.hpp"
#include "platform/system_calls.hpp"

namespace custodex::system_calls {

using linux_sys::systemFailure;

Result<> inParentOf(const dirHandle& dir, const std::filesystem::path& relative, std::string_view op,
                    const std::function<Result<>(nativeHandle folder, const std::filesystem::path& name)>& use) {
  const linux_sys::parentEntry entry = TRY(linux_sys::openParentBeneath(dir, relative, op));
  return use(entry.Parent.get(), std::filesystem::path(entry.Name));
}

Result<std::optional<removalEntry>> openForRemoval(nativeHandle parent, const std::filesystem::path& name,
                                                   std::string_view message) {
  struct stat st {};
  if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return systemFailure("fstatat", message, errno);
  }
  removalEntry entry{.Info = linux_sys::infoFromStat(st)};
  if (!S_ISDIR(st.st_mode)) return entry;
  const int fd = linux_sys::openBeneath(parent, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW, 0);
  if (fd == -ENOENT) return std::nullopt;
  if (fd < 0) return systemFailure("openat", message, -fd);
  entry.Handle = fileDescriptor(fd);
  return entry;
}

Result<> makeRemovable(const removalEntry& entry, std::string_view message) {
  if (!entry.Handle.valid()) return {};  // not a folder: its own permissions do not matter
  struct stat st {};
  if (::fstat(entry.Handle.get(), &st) != 0) return systemFailure("fstatat", message, errno);
  if ((st.st_mode & 0700) == 0700 || st.st_uid != ::geteuid()) return {};
  // By the descriptor's /proc name: chmod cannot take an O_PATH descriptor itself.
  const std::string self = "/proc/self/fd/" + std::to_string(entry.Handle.get());
  if (::chmod(self.c_str(), (st.st_mode | 0700) & 07777) != 0) return systemFailure("chmod", message, errno);
  return {};
}

Result<std::vector<std::string>> listForRemoval(const removalEntry& entry, std::string_view message) {
  const int fd = linux_sys::openBeneath(entry.Handle.get(), ".", O_RDONLY | O_DIRECTORY, 0);
  if (fd < 0) return systemFailure("openat", message, -fd);
  return linux_sys::readNames(fileDescriptor(fd), message);
}

Result<> removeOpened(nativeHandle parent, const std::filesystem::path& name, removalEntry entry,
                      std::string_view message) {
  const int flags = entry.Info.isDirectory() ? AT_REMOVEDIR : 0;
  if (::unlinkat(parent, name.c_str(), flags) != 0 && errno != ENOENT) return systemFailure("unlinkat", message, errno);
  return {};
}

}  // namespace custodex::system_calls
