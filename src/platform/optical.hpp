// Optical media as the system shows them: whether a path lies on an optical disc, and where the
// inserted discs can be found. Only a disc read from an optical drive can prove a burn; a copy of a
// disc folder on other storage is checked diagnostically.
#pragma once

#include <filesystem>
#include <vector>

namespace custodex {

// True when the path lies on a disc in a CD, DVD or BD drive; false otherwise, also when the
// system cannot tell.
bool onOpticalMedium(const std::filesystem::path& path);

// The root folders of the optical media the system offers, in the system's order; empty when it
// cannot tell.
std::vector<std::filesystem::path> opticalDirectories();

}  // namespace custodex
