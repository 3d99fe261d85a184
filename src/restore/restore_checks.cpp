/*
 * Decides whether a package's entries may join what is already restored, without changing anything
 * the caller holds. checkPackageEntries copies the committed names and builds an index of the
 * large files from the assemblies. checkEntries then walks the entries in order and adds to these
 * working copies as it goes, so entries of one package are checked against each other as well as
 * against earlier packages. On success the extended names are returned; on failure they are
 * dropped with the error.
 */
#include "restore/restore_checks.hpp"

#include <optional>
#include <unordered_set>

#include "base/format.hpp"
#include "names/paths.hpp"

namespace custodex {
namespace {

// The large files begun by earlier packages, and the parts already in them; grown by the parts of
// the package being checked.
struct largeFiles {
  // One entry per file identifier, against which the description carried by further parts is
  // compared.
  std::unordered_map<std::string, contentEntry> ByID;
  std::unordered_set<std::string> Parts;  // "file id:part"
};

// Rebuilt from the assemblies for each package. Part 3 of the file with identifier "ab" becomes
// the key "ab:3", the same form checkChunk builds.
largeFiles largeFilesOf(const assemblyMap& assemblies) {
  largeFiles files;
  for (const auto& [fileID, file] : assemblies) {
    files.ByID.emplace(fileID, file.Entry);
    for (const auto& [part, entry] : file.Parts) files.Parts.insert(sprintf("%s:%d", fileID, part));
  }
  return files;
}

// Logical also holds large files, so a plain file is refused when its key belongs to a large file
// already.
Result<> checkFile(restoredNames& names, const contentEntry& entry, const std::string& key) {
  if (names.Logical.contains(key)) return errorf("Duplicitný súbor medzi balíkmi: %q", entry.Path);
  TRY(addLogical(names.Registry, entry.Path, false));
  names.Logical.emplace(key, entry);
  return {};
}

// Every check runs; a later failure replaces an earlier one, so the last failing check is reported.
Result<> checkChunk(restoredNames& names, largeFiles& files, const contentEntry& entry, const std::string& key,
                    const jobManifest& job) {
  std::optional<Error> failure;
  // A path seen before is normal here, since each further part repeats it; the parts must then
  // describe the same file.
  if (const auto known = names.Logical.find(key); known != names.Logical.end()) {
    if (!sameLargeFile(known->second, entry)) failure = errorf("Konflikt rozdelených súborov: %q", entry.Path);
  } else if (Result<> added = addLogical(names.Registry, entry.Path, false); !added) {
    failure = added.error();
  } else {
    // Only the first part adds the name, so a file in three parts counts once against the job's
    // file count.
    names.Logical.emplace(key, entry);
  }
  // The lookup above goes by path, this one by identifier: it catches one identifier used for two
  // different paths.
  if (const auto known = files.ByID.find(entry.FileID);
      known != files.ByID.end() && !sameLargeFile(known->second, entry))
    failure = Error("Nezhoda identifikácie veľkého súboru");
  std::string part = sprintf("%s:%d", entry.FileID, entry.Part);
  if (files.Parts.contains(part)) failure = Error("Duplicitná časť veľkého súboru");
  // Runs even after a failure, which does no harm: the error ends the walk and the index is
  // discarded.
  files.ByID.insert_or_assign(entry.FileID, entry);
  files.Parts.insert(std::move(part));
  if (entry.FileSize > job.SourceBytes) failure = Error("Veľkosť súboru prekračuje údaje zákazky");
  if (failure) return *failure;
  return {};
}

Result<> checkEntries(restoredNames& names, largeFiles& files, const std::vector<contentEntry>& entries,
                      const jobManifest& job) {
  for (const contentEntry& entry : entries) {
    if (entry.Kind == kEntryDirectory) {
      TRY(addLogical(names.Registry, entry.Path, true));
      continue;
    }
    const std::string key = pathKey(entry.Path);
    if (entry.Kind == kEntryFile) {
      TRY(checkFile(names, entry, key));
    } else {  // the package reader admits no kinds but these three
      TRY(checkChunk(names, files, entry, key, job));
    }
  }
  return {};
}

}  // namespace

Result<> addLogical(pathRegistry& registry, std::string_view path, bool directory) {
  if (directory) {
    const pathRecord* known = registry.find(path);
    if (known != nullptr && known->Dir && known->Name == path) return {};
  }
  return registry.add(path, directory);
}

// Part, Offset and SizeBytes are left out because they belong to the single part, not to the file.
bool sameLargeFile(const contentEntry& a, const contentEntry& b) {
  return a.Path == b.Path && a.FileID == b.FileID && a.Parts == b.Parts && a.FileSize == b.FileSize &&
         a.FileSha256 == b.FileSha256;
}

Result<restoredNames> checkPackageEntries(const restoredNames& committed, const assemblyMap& assemblies,
                                          const std::vector<contentEntry>& entries, const jobManifest& job) {
  // Work on a copy: a package that fails halfway must leave none of its names in the committed
  // set.
  restoredNames tentative = committed;
  largeFiles files = largeFilesOf(assemblies);
  const Result<> checked = checkEntries(tentative, files, entries, job);
  // Counted also after a failed entry: too many files outweighs the entry's own fault.
  if (static_cast<std::int64_t>(tentative.Logical.size()) > job.OriginalFileCount)
    return Error("Počet súborov prekračuje manifest zákazky");
  if (!checked) return checked.error();
  return tentative;
}

}  // namespace custodex
