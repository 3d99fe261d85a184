// Test helper: the permission bits of an entry as the file system keeps them. Windows keeps no
// such bits (std::filesystem makes up 0666 or 0444 there), so a test compares them only where
// kPermissionBits holds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <system_error>

namespace custodex::testing {

#ifdef _WIN32
inline constexpr bool kPermissionBits = false;
#else
inline constexpr bool kPermissionBits = true;
#endif

// Permission bits of the entry itself (links not followed), set-id and sticky bits included; 0 when
// it cannot be looked at.
inline std::uint32_t modeOf(const std::filesystem::path& path) {
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(path, ec);
  if (ec || !std::filesystem::exists(status)) return 0;
  return static_cast<std::uint32_t>(status.permissions() & std::filesystem::perms::mask);
}

}  // namespace custodex::testing
