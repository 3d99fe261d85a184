// Owned open files. Every descriptor the program opens is owned by exactly one object, closed when
// that object goes away, and closed explicitly wherever the close error matters (files written).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/io.hpp"
#include "base/result.hpp"
#include "platform/info.hpp"

namespace custodex {

#ifdef _WIN32
using nativeHandle = void*;
inline const nativeHandle kInvalidHandle = reinterpret_cast<void*>(-1);
#else
using nativeHandle = int;
inline constexpr nativeHandle kInvalidHandle = -1;
#endif

// Permissions of everything the program creates: owner only.
inline constexpr std::uint32_t kFileMode = 0600;
inline constexpr std::uint32_t kDirMode = 0700;
// What reads that bypass the system's cache need of their buffers, sizes and offsets.
inline constexpr std::size_t kDeviceAlignment = 4096;
// Recovery programs that must stay executable on the disc.
inline constexpr std::uint32_t kExecutableMode = 0700;

// One owned descriptor: move-only, closed by the destructor (whose error nobody can hear; call
// close() where it matters).
class fileDescriptor {
 public:
  fileDescriptor() = default;
  explicit fileDescriptor(nativeHandle handle) : handle_(handle) {}
  fileDescriptor(fileDescriptor&& other) noexcept : handle_(other.release()) {}
  fileDescriptor& operator=(fileDescriptor&& other) noexcept;
  fileDescriptor(const fileDescriptor&) = delete;
  fileDescriptor& operator=(const fileDescriptor&) = delete;
  ~fileDescriptor();

  bool valid() const { return handle_ != kInvalidHandle; }
  nativeHandle get() const { return handle_; }
  // Gives up ownership without closing.
  nativeHandle release() {
    nativeHandle h = handle_;
    handle_ = kInvalidHandle;
    return h;
  }
  // Closes and reports the system's error as "close <path>: ...". Closing twice is an error.
  Result<> close(std::string_view path);

 private:
  nativeHandle handle_ = kInvalidHandle;
};

// An open file with the path it was opened by (for messages). Reads return 0 only at the end;
// writes take all bytes or fail.
class fileHandle final : public Reader, public Writer {
 public:
  fileHandle() = default;
  fileHandle(fileDescriptor descriptor, std::string path)
      : descriptor_(std::move(descriptor)), path_(std::move(path)) {}
  fileHandle(fileHandle&&) noexcept = default;
  fileHandle& operator=(fileHandle&&) noexcept = default;

  bool isOpen() const { return descriptor_.valid(); }
  const std::string& path() const { return path_; }
  nativeHandle native() const { return descriptor_.get(); }

  Result<std::size_t> read(MutableByteView buffer) override;
  Result<> write(ByteView bytes) override;
  // Reads at an offset without moving the file position, until the buffer is full or the file
  // ends; returns the bytes read.
  Result<std::size_t> readAt(MutableByteView buffer, std::int64_t offset);
  // Moves the position to an offset from the start; returns the new position.
  Result<std::int64_t> seek(std::int64_t offset);
  // Information of the open file itself (never of a link).
  Result<fileInfo> info() const;
  Result<std::int64_t> size() const;
  // Flushes the file's data and metadata to stable storage.
  Result<> sync();
  // Makes every later read of this handle come from the device, not from what the system caches of
  // the file: reads then bypass the cache where the file system allows it (they must then go into
  // buffers aligned to kDeviceAlignment, in multiples of it, from aligned offsets, and return true),
  // and otherwise the cached pages are dropped (only flushed ones can go), returning false.
  bool readFromDevice();
  // Makes later reads and writes of this handle bypass the system's cache, moving bytes straight
  // between the device and aligned buffers (see readFromDevice); false, changing nothing, where the
  // file system does not allow it.
  bool bypassCache();
  // Undoes the bypass, for reads or writes that cannot stay aligned.
  void useCache();
  Result<> close() { return descriptor_.close(path_); }

 private:
  fileDescriptor descriptor_;
  std::string path_;
};

}  // namespace custodex
