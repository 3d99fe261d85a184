// Symbolic links and junctions made on purpose: the tests of the confined folder handles build the
// traps that the handles must refuse. The program itself never makes a link.
#pragma once

#include <filesystem>

#include "base/result.hpp"

namespace custodex::windows_links {

// A symbolic link at `link` to `target` (a folder link when `folder`). Windows may refuse it to a
// user without the privilege or developer mode.
Result<> makeSymbolicLink(const std::filesystem::path& target, const std::filesystem::path& link, bool folder);

// A junction (mount point) at `link`, a new folder, to the existing folder `target` (absolute).
Result<> makeJunction(const std::filesystem::path& target, const std::filesystem::path& link);

}  // namespace custodex::windows_links
