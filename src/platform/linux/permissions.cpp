#include "platform/permissions.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/linux/sys.hpp"

namespace custodex {

Result<> setPermissions(const dirHandle& dir, const std::filesystem::path& relative, std::uint32_t mode) {
  // Opened as itself, not through a link; a named pipe must not hold the open up. The change goes
  // through the descriptor, so that what is changed is what was looked at.
  const fileDescriptor entry =
      TRY(linux_sys::openBeneathOrFail(dir, relative, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0, "chmod"));
  const std::string shown = linux_sys::joinForMessage(dir, relative);
  struct stat st {};
  if (::fstat(entry.get(), &st) != 0) return linux_sys::systemFailure("chmod", shown, errno);
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return linux_sys::systemFailure("chmod", shown, EINVAL);
  if (::fchmod(entry.get(), static_cast<mode_t>(mode)) != 0) return linux_sys::systemFailure("chmod", shown, errno);
  return {};
}

}  // namespace custodex
