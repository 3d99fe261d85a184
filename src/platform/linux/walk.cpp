// The walk's system calls on Linux: folders opened with openat2 beneath their parent, entries
// described with fstatat, neither following a link.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/linux/sys.hpp"
#include "platform/system_calls.hpp"

namespace custodex::system_calls {

namespace {
// Opened for reading, not with O_PATH, because listFolder has to read the entries. O_NOFOLLOW
// concerns the last component only.
constexpr int kListFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW;
}

Result<fileDescriptor> openFolder(const dirHandle& root, const std::filesystem::path& relative) {
  return linux_sys::openBeneathOrFail(root, relative, kListFlags, 0, "openat");
}

Result<fileDescriptor> openFolderIn(const fileDescriptor& folder, const std::filesystem::path& name,
                                    std::string_view message) {
  // The name is resolved against the parent's descriptor; message serves only the error text.
  const int fd = linux_sys::openBeneath(folder.get(), name.c_str(), kListFlags, 0);
  if (fd < 0) return linux_sys::systemFailure("openat", message, -fd);
  return fileDescriptor(fd);
}

// A link is reported as a symlink with its own size and times. AT_SYMLINK_NOFOLLOW covers just the
// last component, so name should be a single entry of the folder.
Result<fileInfo> describeIn(const fileDescriptor& folder, const std::filesystem::path& name, std::string_view message) {
  struct stat st {};
  if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return linux_sys::systemFailure("fstatat", message, errno);
  return linux_sys::infoFromStat(st);
}

// Expects a descriptor from openFolder or openFolderIn.
Result<std::vector<std::string>> listFolder(const fileDescriptor& folder, std::string_view message) {
  return linux_sys::readNames(folder, message);
}

}  // namespace custodex::system_calls
