/*
 * Builds a list of candidate folders from the roots, looks in each for the package file and
 * returns one entry per distinct file. Candidates may repeat or not exist; a place that cannot be
 * listed or examined simply contributes nothing. Their order matters, because the first folder to
 * reach a file supplies its path and set numbers.
 */
#include "restore/package_copies.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "media/reference_records.hpp"
#include "platform/dir.hpp"
#include "platform/paths.hpp"
#include "restore/restore_locate.hpp"

namespace custodex {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kArchiveFolder = "ARCHIV";

// "sada" and two digits: the folder of a further set.
bool isSetFolder(std::string_view name) {
  // The length test must stay ahead of the indexing: "sada02" passes, while "sada2" has five
  // characters and no index 5.
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return name.size() == 6 && name.starts_with("sada") && digit(name[4]) && digit(name[5]);
}

// The further sets' folders directly below base, in name order; none when base cannot be listed.
std::vector<std::string> setFoldersIn(const fs::path& base) {
  Result<dirHandle> dir = openDir(base);
  if (!dir) return {};
  Result<std::vector<std::string>> names = listDir(*dir);
  if (!names) return {};
  std::vector<std::string> sets;
  for (std::string& name : *names)
    if (isSetFolder(name)) sets.push_back(std::move(name));
  std::sort(sets.begin(), sets.end());
  return sets;
}

// The disc folders to look in, in order; the same folder may stand more than once.
std::vector<fs::path> discFolders(const std::vector<fs::path>& roots, const discInfo* disc) {
  std::vector<fs::path> folders;
  for (const fs::path& root : roots) {
    folders.push_back(root);
    if (disc == nullptr) continue;
    // The root may hold the disc's folder or stand beside it: root "/m/D1" with label "D2" gives
    // "/m/D1/D2" and "/m/D2".
    folders.push_back(root / pathFromText(disc->Label));
    folders.push_back(root.parent_path() / pathFromText(disc->Label));
  }
  if (disc == nullptr) return folders;
  const fs::path label = pathFromText(disc->Label);
  // Two levels up are needed when the root is itself a disc folder within a set: from
  // "/m/sada02/D1" the base "/m" leads to "/m/sada03/D2".
  for (const fs::path& root : roots)
    for (const fs::path& base : {root, root.parent_path(), root.parent_path().parent_path()}) {
      folders.push_back(base / label);
      for (const std::string& set : setFoldersIn(base)) folders.push_back(base / pathFromText(set) / label);
    }
  return folders;
}

}  // namespace

std::vector<packageCopy> locateCopies(const std::vector<fs::path>& roots, const packageInfo& package,
                                      const jobManifest& job) {
  std::vector<packageCopy> copies;
  std::vector<fileIdentity> seen;
  for (const fs::path& folder : discFolders(roots, discOf(job, package))) {
    fs::path file = folder / pathFromText(kArchiveFolder) / pathFromText(package.Name);
    const Result<fileInfo> info = statPath(file);
    if (!info || !info->isRegular()) continue;
    // Identity is compared, not the path, since different folder paths can lead to one file.
    if (std::find(seen.begin(), seen.end(), info->Identity) != seen.end()) continue;
    seen.push_back(info->Identity);
    const std::optional<mediumIdentity> medium = recordedIdentity(folder, job.ArchiveID);
    copies.push_back({.File = std::move(file), .Set = medium ? medium->Set : 0, .Sets = medium ? medium->Sets : 0});
  }
  return copies;
}

// Gives 0 when there are no copies or none has a recorded identity.
std::int64_t knownSets(const std::vector<packageCopy>& copies) {
  std::int64_t sets = 0;
  for (const packageCopy& copy : copies) sets = std::max(sets, copy.Sets);
  return sets;
}

}  // namespace custodex
