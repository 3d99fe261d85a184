// Every copy of a package that the offered folders hold: an archive may have been prepared in
// several sets, each an exact copy of the discs, so a package damaged on one disc may be whole on
// the same disc of another set.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "package/job_manifest.hpp"

namespace custodex {

// One copy of a package and the set of the disc it lies on (Set and Sets 0 when the disc's
// medium.json does not say).
struct packageCopy {
  std::filesystem::path File;
  std::int64_t Set = 0;
  std::int64_t Sets = 0;
};

// Every copy of the package reachable from roots without asking, each file once: first where
// locatePackage looks, then the same disc's folder in every set beside them (a further set's discs
// lie in sadaNN/ next to the first set's disc folders: output/diskNN, output/sadaNN/diskNN).
std::vector<packageCopy> locateCopies(const std::vector<std::filesystem::path>& roots, const packageInfo& package,
                                      const jobManifest& job);

// The number of sets the copies' discs say the archive has; 0 when none says.
std::int64_t knownSets(const std::vector<packageCopy>& copies);

}  // namespace custodex
