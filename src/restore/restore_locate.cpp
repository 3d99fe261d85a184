/*
 * Turns a package record into a file path. findPackage lets locatePackage probe the known roots;
 * when that finds nothing, it asks for the package's disc, puts the folder of the matching
 * manifest at the front of roots and probes again, until the file turns up, the package is skipped
 * or the prompt fails. Because the caller's roots are changed in place, a disc offered for one
 * package also serves later ones.
 */
#include "restore/restore_locate.hpp"

#include <optional>
#include <string>

#include "base/format.hpp"
#include "platform/paths.hpp"

namespace custodex {
namespace {

constexpr std::string_view kArchiveFolder = "ARCHIV";

// A path that cannot be examined counts as no file, so the search just moves on to the next
// candidate.
bool regularFile(const std::filesystem::path& path) {
  const Result<fileInfo> info = statPath(path);
  return info && info->isRegular();
}

// One round of the prompt: the user's answer, and one more chance when it held no manifest of this
// archive. The folder of this archive's manifest, or nothing when both answers missed.
Result<std::optional<std::filesystem::path>> askForDisc(const askDiscFunc& askDisc, const discInfo& disc,
                                                        std::int64_t discCount, const packageInfo& package,
                                                        const std::string& archiveID) {
  std::string message = sprintf("Chýba balík %s", package.Name);
  // The second prompt carries the reason the first answer was refused, either the load error or
  // the note about another archive.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const std::filesystem::path chosen = TRY(askDisc(disc, discCount, message));
    const Result<loadedJob> loaded = loadJob(chosen);
    if (!loaded) {
      message = loaded.error().message();
    } else if (loaded->Manifest.ArchiveID != archiveID) {
      message = "Vložený disk patrí k inému archívu";
    } else {
      return loaded->Folder;
    }
  }
  return std::nullopt;
}

}  // namespace

// The pointer leads into job.Discs, so it is valid only while the manifest lives and that list is
// unchanged.
const discInfo* discOf(const jobManifest& job, const packageInfo& package) {
  for (const discInfo& disc : job.Discs)
    if (disc.Index == package.Disc) return &disc;
  return nullptr;
}

std::filesystem::path locatePackage(const std::vector<std::filesystem::path>& roots, const packageInfo& package,
                                    const jobManifest& job) {
  const discInfo* disc = discOf(job, package);
  for (const std::filesystem::path& root : roots) {
    // For root /m/disk01 and label disk02 the folders tried are /m/disk01, /m/disk01/disk02 and
    // /m/disk02, so discs copied side by side are found without asking.
    std::vector<std::filesystem::path> candidates = {root};
    if (disc != nullptr) {
      candidates.push_back(root / pathFromText(disc->Label));
      candidates.push_back(root.parent_path() / pathFromText(disc->Label));
    }
    for (const std::filesystem::path& folder : candidates) {
      std::filesystem::path file = folder / pathFromText(kArchiveFolder) / pathFromText(package.Name);
      if (regularFile(file)) return file;
    }
  }
  return {};
}

Result<std::filesystem::path> findPackage(std::vector<std::filesystem::path>& roots, const packageInfo& package,
                                          const jobManifest& job, const askDiscFunc& askDisc) {
  std::filesystem::path found = locatePackage(roots, package, job);
  const discInfo* disc = discOf(job, package);
  // A loaded manifest always names the disc of every package; without it there is nothing to ask for.
  if (!askDisc || disc == nullptr) return found;
  const auto discCount = static_cast<std::int64_t>(job.Discs.size());
  while (found.empty()) {
    const Result<std::optional<std::filesystem::path>> answer =
        askForDisc(askDisc, *disc, discCount, package, job.ArchiveID);
    if (!answer) {
      // A skip is an answer, not a failure: the empty path tells the caller that the package is
      // unavailable.
      if (is(answer.error(), errPackageSkipped)) return std::filesystem::path();
      return answer.error();
    }
    // Both answers missed, so a new round begins with the message about the missing package.
    if (!answer->has_value()) continue;
    // The right archive may still be the wrong disc; then the probe below finds nothing and the
    // loop asks again.
    roots.insert(roots.begin(), **answer);
    found = locatePackage(roots, package, job);
  }
  return found;
}

}  // namespace custodex
