// Checking one package's content against everything restored before it, before any of it is
// published: no file twice, no two names that differ only in letter case, no file where a folder is,
// no part of a large file that disagrees with the other parts, nothing beyond what the manifest
// promises. A package that fails is not published at all.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.hpp"
#include "names/path_registry.hpp"
#include "package/job_manifest.hpp"
#include "package/package_manifest.hpp"
#include "restore/restore_assembly.hpp"

namespace custodex {

// What the restore holds so far: every name, and every restored file by the pathKey of its path
// (a "file" entry, or the first part of a large file; folders are not in it).
struct restoredNames {
  pathRegistry Registry;
  std::unordered_map<std::string, contentEntry> Logical;
};

// Registers a name; the same folder, spelled exactly alike, may be registered again.
Result<> addLogical(pathRegistry& registry, std::string_view path, bool directory);

// Two parts belong to the same large file when they agree on its path, identifier, number of parts,
// size and digest.
bool sameLargeFile(const contentEntry& a, const contentEntry& b);

// Checks the package's entries, in order, against the committed names and the large files begun so
// far. Returns the names with the package's entries added, to be committed once it is published.
Result<restoredNames> checkPackageEntries(const restoredNames& committed, const assemblyMap& assemblies,
                                          const std::vector<contentEntry>& entries, const jobManifest& job);

}  // namespace custodex
