/*
 * Moves bytes between memory and an open Linux descriptor, and turns failed calls into errors that
 * carry the path. fileDescriptor handles closing, and fileHandle does its I/O on the descriptor
 * that native() returns. read, write and seek share the kernel's file position, while readAt
 * leaves it alone. The cache switches change flags on the open file, so they affect later reads
 * and writes too.
 */
#include "platform/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/sys.hpp"

namespace custodex {

fileDescriptor& fileDescriptor::operator=(fileDescriptor&& other) noexcept {
  // Without this test a self-move would close the descriptor and then go on holding its number.
  if (this != &other) {
    if (valid()) ::close(handle_);
    handle_ = other.release();
  }
  return *this;
}

fileDescriptor::~fileDescriptor() {
  if (valid()) ::close(handle_);
}

Result<> fileDescriptor::close(std::string_view path) {
  if (!valid()) return linux_sys::systemFailure("close", path, EBADF);
  // Linux releases the descriptor even when close reports an error, so it is never retried.
  const int rc = ::close(release());
  // EINTR counts as success, since the descriptor is already gone by then.
  if (rc != 0 && errno != EINTR) return linux_sys::systemFailure("close", path, errno);
  return {};
}

Result<std::size_t> fileHandle::read(MutableByteView buffer) {
  for (;;) {
    const ssize_t n = ::read(native(), buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return linux_sys::systemFailure("read", path_, errno);
  }
}

// The kernel may take only part of the bytes: if it takes 4 of 10, the next round offers the
// remaining 6. After an error, the part already written stays in the file.
Result<> fileHandle::write(ByteView bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(native(), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return linux_sys::systemFailure("write", path_, errno);
    }
    // A write that takes nothing would loop forever; the kernel does so only when the device is full.
    if (n == 0) return linux_sys::systemFailure("write", path_, ENOSPC);
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

// Fills the buffer unless the file ends first: 10 bytes asked at offset 4 of a 10-byte file give
// 6, then 0, so the result is 6.
Result<std::size_t> fileHandle::readAt(MutableByteView buffer, std::int64_t offset) {
  if (offset < 0) return linux_sys::systemFailure("read", path_, EINVAL);
  std::size_t total = 0;
  while (total < buffer.size()) {
    const ssize_t n = ::pread(native(), buffer.data() + total, buffer.size() - total,
                              static_cast<off_t>(offset) + static_cast<off_t>(total));
    if (n < 0) {
      if (errno == EINTR) continue;
      return linux_sys::systemFailure("read", path_, errno);
    }
    if (n == 0) break;
    total += static_cast<std::size_t>(n);
  }
  return total;
}

Result<std::int64_t> fileHandle::seek(std::int64_t offset) {
  const off_t pos = ::lseek(native(), static_cast<off_t>(offset), SEEK_SET);
  if (pos < 0) return linux_sys::systemFailure("seek", path_, errno);
  return static_cast<std::int64_t>(pos);
}

Result<fileInfo> fileHandle::info() const {
  struct stat st {};
  if (::fstat(native(), &st) != 0) return linux_sys::systemFailure("stat", path_, errno);
  return linux_sys::infoFromStat(st);
}

Result<std::int64_t> fileHandle::size() const {
  const fileInfo info = TRY(this->info());
  return info.Size;
}

Result<> fileHandle::sync() {
  if (::fsync(native()) != 0) return linux_sys::systemFailure("sync", path_, errno);
  return {};
}

bool fileHandle::bypassCache() {
  const int flags = ::fcntl(native(), F_GETFL);
  return flags >= 0 && ::fcntl(native(), F_SETFL, flags | O_DIRECT) == 0;
}

// True means O_DIRECT is now on and stays on until useCache clears it. False means the kernel was
// only asked to drop its cached pages; length 0 covers the file to its end.
bool fileHandle::readFromDevice() {
  if (bypassCache()) return true;
  // A refusal leaves the cache as it was, which is never wrong, only slower to prove anything.
  (void)::posix_fadvise(native(), 0, 0, POSIX_FADV_DONTNEED);
  return false;
}

void fileHandle::useCache() {
  const int flags = ::fcntl(native(), F_GETFL);
  if (flags >= 0 && (flags & O_DIRECT) != 0) (void)::fcntl(native(), F_SETFL, flags & ~O_DIRECT);
}

}  // namespace custodex
