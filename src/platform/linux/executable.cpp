#include "platform/executable.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/linux/sys.hpp"

namespace custodex {

Result<std::filesystem::path> executablePath() {
  constexpr const char* kSelf = "/proc/self/exe";
  // readlink does not say how long the target is, so the buffer grows until the target fits.
  std::string target(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(kSelf, target.data(), target.size());
    if (n < 0) return linux_sys::systemFailure("readlink", kSelf, errno);
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      return std::filesystem::path(target);
    }
    target.resize(target.size() * 2);
  }
}

}  // namespace custodex
