// Optical media as the system shows them: whether a path lies on an optical disc, and where the
// inserted discs can be found. Only a disc read from an optical drive can prove a burn; a copy of a
// disc folder on other storage is checked diagnostically.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace custodex {

// Where Linux describes its mounts and block devices. Tests point these at fixture files.
struct opticalLocations {
  std::filesystem::path MountInfo = "/proc/self/mountinfo";
  std::filesystem::path SysDevBlock = "/sys/dev/block";
};

// "optical" when the path lies on a mount whose block device is of SCSI type 5 (CD/DVD/BD);
// "folder" otherwise, also when the mount table cannot be read.
std::string platformSourceKind(const std::filesystem::path& path, const opticalLocations& where = {});

// The mount points of every mounted optical medium, in mount table order; empty when the table
// cannot be read.
std::vector<std::filesystem::path> opticalDirectories(const opticalLocations& where = {});

}  // namespace custodex
