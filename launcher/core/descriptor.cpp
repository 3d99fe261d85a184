/*
 * Closes owned descriptors, silently in reset or with the error reported in close, and writes
 * whole buffers. Both closing paths leave fd_ at -1, so a second call does nothing.
 */
#include "core/descriptor.hpp"

#include <unistd.h>

#include <cerrno>

namespace custodex::launcher {

void descriptor::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Result<> descriptor::close(std::string_view path) {
  const int fd = std::exchange(fd_, -1);
  // On Linux the descriptor is released even when close reports EINTR, so that case is neither
  // retried nor reported.
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return systemFailure("close", path, errno);
  return {};
}

Result<> writeAll(int fd, std::string_view data, std::string_view path) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return systemFailure("write", path, errno);
    }
    // After 4 of 10 bytes are written, the next round starts at the fifth.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace custodex::launcher
