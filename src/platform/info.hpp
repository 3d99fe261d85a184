// What the file system tells about one file: its kind, size, time, permissions and identity. The
// identity is what proves that a file read later is the very file that was scanned before.
#pragma once

#include <compare>
#include <cstdint>

namespace custodex {

enum class fileType { regular, directory, symlink, other };

// Device and inode on Linux (volume and file index on Windows): equal identities name one file.
struct fileIdentity {
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  friend bool operator==(const fileIdentity&, const fileIdentity&) = default;
};

struct fileInfo {
  fileType Type = fileType::other;
  std::int64_t Size = 0;
  // Modification time since 1970-01-01T00:00:00Z: whole seconds plus 0..999,999,999 nanoseconds.
  std::int64_t ModifiedSeconds = 0;
  std::int32_t ModifiedNanoseconds = 0;
  // Permission bits with the set-user-ID, set-group-ID and sticky flags (07777).
  std::uint32_t Mode = 0;
  fileIdentity Identity;

  bool isRegular() const { return Type == fileType::regular; }
  bool isDirectory() const { return Type == fileType::directory; }
  bool isSymlink() const { return Type == fileType::symlink; }
  std::int64_t modifiedUnixNanoseconds() const { return ModifiedSeconds * 1'000'000'000 + ModifiedNanoseconds; }
};

// True when both informations describe the same file.
inline bool sameFile(const fileInfo& a, const fileInfo& b) { return a.Identity == b.Identity; }

}  // namespace custodex
