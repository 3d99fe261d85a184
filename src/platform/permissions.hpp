// Permissions of what the program made, changed after the fact below a confined folder handle. Only
// Linux keeps POSIX permissions on its files (and a Rock Ridge disc burned from them keeps them too);
// on Windows access follows the folder's inherited rights, and the call changes nothing.
#pragma once

#include <cstdint>
#include <filesystem>

#include "base/result.hpp"
#include "platform/dir.hpp"

namespace custodex {

// Sets the permissions of a regular file or folder below the handle ("." for the handle's own
// folder), whatever the process's umask. A symbolic link or any other kind of entry is refused, never
// followed. Errors report "chmod".
Result<> setPermissions(const dirHandle& dir, const std::filesystem::path& relative, std::uint32_t mode);

}  // namespace custodex
