// Recursive removal that never follows a link: a link is unlinked itself, only real folders are
// descended into, and folders that the program owns but made read-only (as extracted or copied
// content may be) are made writable for their owner first. A missing entry counts as removed.
#pragma once

#include <filesystem>

#include "base/result.hpp"
#include "platform/dir.hpp"

namespace custodex {

// Removes the entry below the handle with everything inside it.
Result<> removeAll(const dirHandle& dir, const std::filesystem::path& relative);
// Removes the entry at a path with everything inside it; links in the path's parent folders are
// followed, the entry itself is never followed.
Result<> removeAll(const std::filesystem::path& path);

}  // namespace custodex
