// Linux internals shared by the platform units: confined resolution with openat2, conversion of
// stat records, and the texts of errors. Not for use outside src/platform/linux.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "platform/dir.hpp"
#include "platform/file.hpp"
#include "platform/info.hpp"

namespace custodex::linux_sys {

// A system error for errno `code`; the escape refusals of confined resolution get a text that
// says what happened instead of "invalid cross-device link".
Error systemFailure(std::string_view op, std::string_view path, int code);

fileInfo infoFromStat(const struct stat& st);

// The handle's folder joined with a relative path, for messages (platform/dir.hpp).
using custodex::joinForMessage;

// openat2 beneath `dirFd` (RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS): "..", absolute paths and links
// may not leave the folder. Retries when the kernel asks to (EAGAIN, EINTR). Returns -errno.
int openBeneath(int dirFd, const char* relative, int flags, mode_t mode);

// Opens `relative` beneath the handle; errors name `op` and the joined path.
Result<fileDescriptor> openBeneathOrFail(const dirHandle& dir, const std::filesystem::path& relative, int flags,
                                         mode_t mode, std::string_view op);

// The folder that holds the last component of `relative`, resolved beneath the handle, and that
// last component ("a/b/c" gives the handle's a/b and "c"). A last component that is empty, "." or
// ".." cannot name an entry of its own and fails with EINVAL. A name without a folder part is
// looked up in the handle's own folder, which is then used as it is, without opening it again.
class parentFolder {
 public:
  explicit parentFolder(fileDescriptor opened) : opened_(std::move(opened)), fd_(opened_.get()) {}
  static parentFolder borrowed(const dirHandle& dir) { return parentFolder(dir.native()); }
  int get() const { return fd_; }

 private:
  explicit parentFolder(int borrowed) : fd_(borrowed) {}
  fileDescriptor opened_;  // empty when the folder is the handle's own
  int fd_ = -1;
};

struct parentEntry {
  parentFolder Parent;
  std::string Name;
};
Result<parentEntry> openParentBeneath(const dirHandle& dir, const std::filesystem::path& relative, std::string_view op);

// The names in an open folder (a descriptor opened for reading), without "." and "..", sorted by
// their bytes. The descriptor stays usable for calls relative to it.
Result<std::vector<std::string>> readNames(const fileDescriptor& folder, std::string_view path);

}  // namespace custodex::linux_sys
