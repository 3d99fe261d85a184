#include "create/creation_publish.hpp"

#include "create/work_folder.hpp"
#include "media/media.hpp"
#include "media/verified_write.hpp"
#include "platform/paths.hpp"
#include "platform/remove.hpp"

namespace custodex {
namespace {

constexpr std::string_view kArchiveFolder = "ARCHIV";

}  // namespace

Result<> assembleOutput(const Context& ctx, const std::filesystem::path& workFolder, jobManifest& manifest,
                        const progressFunc& progress, const creationOptions& options) {
  const std::filesystem::path output = workFolder / kWorkOutputFolder;
  // An earlier run may have stopped halfway through the layout; its output is rebuilt, never patched.
  TRY(removeWorkOutput(output));
  TRY(makeDir(output, kDirMode));
  TRY(makeDir(output / kArchiveFolder, kDirMode));
  const std::filesystem::path packages = workFolder / kPackagesFolder;
  for (const packageInfo& package : manifest.Packages)
    TRY(copyVerified(ctx, packages / package.Name, output / kArchiveFolder / package.Name, kFileMode));
  return prepareMedia(ctx, output, manifest, progress, options);
}

Result<> publishOutput(const std::filesystem::path& workFolder, const std::filesystem::path& target) {
  const char* const taken = "Výsledný priečinok tejto požiadavky už existuje. Nič sa neprepíše";
  const Result<fileInfo> existing = lstatPath(target);
  if (existing) return Error(taken);
  if (!isNotExist(existing.error())) return Error::wrapping(taken, {existing.error()});
  TRY(renameNoReplace(workFolder / kWorkOutputFolder, target));
  // The archive counts as published only once its new name is on stable storage.
  return syncParent(target);
}

Result<> removeWorkFolder(fileHandle& lock, const std::filesystem::path& workFolder) {
  // The lock file lives inside the folder: it is closed first, so nothing of the folder stays open.
  const Result<> closed = lock.close();
  const Result<> removed = removeAll(workFolder);
  if (std::optional<Error> failed = joinErrors({errorOf(removed), errorOf(closed)})) return *failed;
  return {};
}

}  // namespace custodex
