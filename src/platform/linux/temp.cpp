// Temporary folders on Linux: TMPDIR or /tmp, and getrandom for the names.
#include "platform/temp.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>

#include "platform/linux/sys.hpp"
#include "platform/system_calls.hpp"

namespace custodex {

std::filesystem::path tempRoot() {
  const char* dir = std::getenv("TMPDIR");
  if (dir != nullptr && *dir != '\0') return dir;
  return "/tmp";
}

Result<std::uint32_t> system_calls::randomNumber(const std::filesystem::path& where) {
  std::uint32_t value = 0;
  for (;;) {
    const ssize_t n = ::getrandom(&value, sizeof value, 0);
    if (n == static_cast<ssize_t>(sizeof value)) return value;
    if (n < 0 && errno != EINTR) return linux_sys::systemFailure("getrandom", where.native(), errno);
  }
}

}  // namespace custodex
