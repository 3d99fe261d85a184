// Finding package files: in the folders of the manifests seen so far (the newest first), each with
// the disc folders beside it, and asking the user for the disc while a package is missing.
#pragma once

#include <filesystem>
#include <vector>

#include "base/result.hpp"
#include "package/job_manifest.hpp"
#include "restore/job_restore.hpp"

namespace custodex {

// The manifest's record of the disc that holds the package; null when the manifest has none.
const discInfo* discOf(const jobManifest& job, const packageInfo& package);

// The path of the package file, or empty. For each root in order: root, root/label and
// (parent of root)/label, each with ARCHIV/ and the package's name; label is the package's disc
// label. Links are followed; only a regular file qualifies.
std::filesystem::path locatePackage(const std::vector<std::filesystem::path>& roots, const packageInfo& package,
                                    const jobManifest& job);

// Locates the package, asking with askDisc (when present) until it is found or skipped. A folder
// that holds a manifest of this archive is put in front of roots, so later packages are looked for
// there first. Empty when the package is unavailable; an error of askDisc other than
// errPackageSkipped is returned.
Result<std::filesystem::path> findPackage(std::vector<std::filesystem::path>& roots, const packageInfo& package,
                                          const jobManifest& job, const askDiscFunc& askDisc);

}  // namespace custodex
