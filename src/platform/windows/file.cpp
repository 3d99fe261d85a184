#include "platform/file.hpp"

#include <atomic>
#include <cerrno>
#include <limits>

#include "platform/abrupt_end.hpp"
#include "platform/windows/sys.hpp"

namespace custodex {

using windows_sys::posixFailure;
using windows_sys::systemFailure;

namespace {

// The largest piece one ReadFile or WriteFile call takes (its count is 32 bits wide).
constexpr std::size_t kMaxPiece = 1u << 30;

// Set by killOwnProcessOnWritesBeyond: no file may grow beyond this many bytes.
std::atomic<std::int64_t> writeLimit{std::numeric_limits<std::int64_t>::max()};

}  // namespace

fileDescriptor& fileDescriptor::operator=(fileDescriptor&& other) noexcept {
  if (this != &other) {
    if (valid()) CloseHandle(handle_);
    handle_ = other.release();
  }
  return *this;
}

fileDescriptor::~fileDescriptor() {
  if (valid()) CloseHandle(handle_);
}

Result<> fileDescriptor::close(std::string_view path) {
  if (!valid()) return posixFailure("close", path, EBADF);
  if (!CloseHandle(release())) return systemFailure("close", path, GetLastError());
  return {};
}

Result<std::size_t> fileHandle::read(MutableByteView buffer) {
  DWORD n = 0;
  const DWORD want = static_cast<DWORD>(std::min(buffer.size(), kMaxPiece));
  if (!ReadFile(native(), buffer.data(), want, &n, nullptr)) {
    const DWORD code = GetLastError();
    // A pipe whose writer has gone has ended, as a file ends.
    if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return std::size_t{0};
    return systemFailure("read", path_, code);
  }
  return static_cast<std::size_t>(n);
}

Result<> fileHandle::write(ByteView bytes) {
  const std::int64_t limit = writeLimit.load();
  if (limit != std::numeric_limits<std::int64_t>::max()) {
    LARGE_INTEGER position{};
    if (SetFilePointerEx(native(), LARGE_INTEGER{}, &position, FILE_CURRENT) &&
        position.QuadPart + static_cast<std::int64_t>(bytes.size()) > limit) {
      // The part below the limit is written, then the process ends in the middle of the write.
      const std::int64_t room = std::max<std::int64_t>(0, limit - position.QuadPart);
      DWORD ignored = 0;
      (void)WriteFile(native(), bytes.data(), static_cast<DWORD>(room), &ignored, nullptr);
      killOwnProcess();
    }
  }
  while (!bytes.empty()) {
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min(bytes.size(), kMaxPiece));
    if (!WriteFile(native(), bytes.data(), want, &n, nullptr)) return systemFailure("write", path_, GetLastError());
    if (n == 0) return posixFailure("write", path_, ENOSPC);
    bytes = bytes.subspan(n);
  }
  return {};
}

Result<std::size_t> fileHandle::readAt(MutableByteView buffer, std::int64_t offset) {
  if (offset < 0) return posixFailure("read", path_, EINVAL);
  // A positioned read of a synchronous handle moves its position: it is put back afterwards.
  LARGE_INTEGER position{};
  if (!SetFilePointerEx(native(), LARGE_INTEGER{}, &position, FILE_CURRENT))
    return systemFailure("read", path_, GetLastError());
  std::size_t total = 0;
  while (total < buffer.size()) {
    const std::uint64_t at = static_cast<std::uint64_t>(offset) + total;
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at & 0xffffffffu);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min(buffer.size() - total, kMaxPiece));
    if (!ReadFile(native(), buffer.data() + total, want, &n, &where)) {
      const DWORD code = GetLastError();
      if (code == ERROR_HANDLE_EOF) break;
      return systemFailure("read", path_, code);
    }
    if (n == 0) break;
    total += n;
  }
  if (!SetFilePointerEx(native(), position, nullptr, FILE_BEGIN)) return systemFailure("read", path_, GetLastError());
  return total;
}

Result<std::int64_t> fileHandle::seek(std::int64_t offset) {
  LARGE_INTEGER to{};
  to.QuadPart = offset;
  LARGE_INTEGER now{};
  if (!SetFilePointerEx(native(), to, &now, FILE_BEGIN)) return systemFailure("seek", path_, GetLastError());
  return static_cast<std::int64_t>(now.QuadPart);
}

Result<fileInfo> fileHandle::info() const { return windows_sys::infoOf(native(), "stat", path_); }

Result<std::int64_t> fileHandle::size() const {
  const fileInfo info = TRY(this->info());
  return info.Size;
}

Result<> fileHandle::sync() {
  if (!FlushFileBuffers(native())) return systemFailure("sync", path_, GetLastError());
  return {};
}

// Windows chooses unbuffered I/O when a file is opened, never afterwards: reads keep the cache, which
// is never wrong, only slower to prove anything.
bool fileHandle::bypassCache() { return false; }

bool fileHandle::readFromDevice() { return false; }

void fileHandle::useCache() {}

void killOwnProcessOnWritesBeyond(std::int64_t bytes) { writeLimit.store(bytes); }

}  // namespace custodex
