// Recursive removal that never follows a link: a link is removed itself, only real folders are
// descended into, each entry opened relative to its open parent, and what the program owns but made
// read-only (as extracted or copied content may be) is made removable first. A missing entry counts
// as removed.
//
// On Linux a link is a symbolic link; an owned folder lacking owner read, write or search permission
// gets them (the folder that holds the removed entry is never changed). On Windows a link is a
// symbolic link, a junction or any other reparse point; the read-only attribute of every entry is
// cleared, and each entry is removed through its own handle. (remove.cpp; the system calls in
// linux/remove.cpp and windows/remove.cpp.)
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
