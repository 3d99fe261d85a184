// Optical media on Linux: the mount table says which device holds a path, and sysfs says whether
// that device is an optical drive. Not for use outside src/platform/linux and its tests.
#pragma once

#include <filesystem>
#include <vector>

namespace custodex::linux_optical {

// Where Linux describes its mounts and block devices. Tests point these at fixture files.
struct opticalLocations {
  std::filesystem::path MountInfo = "/proc/self/mountinfo";
  std::filesystem::path SysDevBlock = "/sys/dev/block";
};

// True when the path lies on a mount whose block device is of SCSI type 5 (CD/DVD/BD); false
// otherwise, also when the mount table cannot be read.
bool onOpticalMedium(const std::filesystem::path& path, const opticalLocations& where);

// The mount points of every mounted optical medium, in mount table order; empty when the table
// cannot be read.
std::vector<std::filesystem::path> opticalDirectories(const opticalLocations& where);

}  // namespace custodex::linux_optical
