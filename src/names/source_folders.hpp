// Folders chosen by the user as they take part in a creation or a restore: the output folder is
// compared with the selected sources, and both are named by their canonical paths so that two
// spellings of one place (a relative path, a link among the parents) compare equal.
#pragma once

#include <filesystem>

#include "base/result.hpp"

namespace custodex {

// The absolute path with every symbolic link resolved. It must name an existing folder, otherwise
// "Cieľ %q nie je priečinok" with the path as given; errors of the resolution itself (a missing
// path, no access) keep the system's text.
Result<std::filesystem::path> canonicalDirectory(const std::filesystem::path& path);

// True when the candidate is the folder itself or lies below it, judged on the cleaned texts alone
// (callers pass canonical paths). Paths on different volumes are never within each other; an
// absolute path and a relative one cannot be compared and give an error.
Result<bool> isWithinDirectory(const std::filesystem::path& folder, const std::filesystem::path& candidate);

}  // namespace custodex
