#include "platform/temp.hpp"

#include <sys/random.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/linux/sys.hpp"

namespace custodex {

namespace {

// Plenty for any folder that is not being flooded on purpose; then the last error is reported.
constexpr int kNameAttempts = 10000;

Result<std::uint32_t> randomNumber(const std::filesystem::path& where) {
  std::uint32_t value = 0;
  for (;;) {
    const ssize_t n = ::getrandom(&value, sizeof value, 0);
    if (n == static_cast<ssize_t>(sizeof value)) return value;
    if (n < 0 && errno != EINTR) return linux_sys::systemFailure("getrandom", where.native(), errno);
  }
}

}  // namespace

std::filesystem::path tempRoot() {
  const char* dir = std::getenv("TMPDIR");
  if (dir != nullptr && *dir != '\0') return dir;
  return "/tmp";
}

Result<std::filesystem::path> makeTempDir(const std::filesystem::path& parent, std::string_view prefix) {
  const std::filesystem::path base = parent.empty() ? tempRoot() : parent;
  if (prefix.find('/') != std::string_view::npos)
    return linux_sys::systemFailure("mkdir", (base / prefix).native(), EINVAL);
  for (int attempt = 1;; ++attempt) {
    const std::uint32_t number = TRY(randomNumber(base));
    std::filesystem::path candidate = base / (std::string(prefix) + std::to_string(number));
    if (::mkdir(candidate.c_str(), 0700) == 0) return candidate;
    if (errno != EEXIST || attempt == kNameAttempts)
      return linux_sys::systemFailure("mkdir", candidate.native(), errno);
  }
}

}  // namespace custodex
