/*
 * Reports how much room a folder's file system has left and sets a file's length. Both pass kernel
 * failures on as errors.
 */
#include "platform/file_space.hpp"

#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "platform/linux/sys.hpp"
#include "platform/paths.hpp"

namespace custodex {

Result<std::int64_t> freeSpace(const dirHandle& dir) {
  struct statvfs st {};
  if (::fstatvfs(dir.native(), &st) != 0) return linux_sys::systemFailure("statvfs", pathText(dir.path()), errno);
  // f_bavail counts blocks of f_frsize bytes; f_bsize stands in when that is zero.
  const auto unit = static_cast<std::uint64_t>(st.f_frsize != 0 ? st.f_frsize : st.f_bsize);
  const auto blocks = static_cast<std::uint64_t>(st.f_bavail);
  constexpr auto kMost = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // Dividing first avoids overflow: with 4096-byte units, more than 2^51 - 1 blocks gives the
  // largest int64 instead of a wrapped product.
  if (unit != 0 && blocks > kMost / unit) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(blocks * unit);
}

void keepHoles(fileHandle&) {}

Result<> setFileSize(fileHandle& file, std::int64_t size) {
  int rc = 0;
  do {
    rc = ::ftruncate(file.native(), static_cast<off_t>(size));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return linux_sys::systemFailure("truncate", file.path(), errno);
  return {};
}

}  // namespace custodex
