#include "create/creation_publish.hpp"

#include "create/work_folder.hpp"
#include "media/media.hpp"
#include "media/verified_write.hpp"
#include "platform/dir.hpp"
#include "platform/paths.hpp"
#include "platform/remove.hpp"
#include "platform/walk.hpp"

namespace custodex {
namespace {

constexpr std::string_view kArchiveFolder = "ARCHIV";

// The package named name in packages gets the same name in archive.
Result<> placePackage(const Context& ctx, const dirHandle& packages, const dirHandle& archive,
                      const std::string& name) {
  const std::filesystem::path relative = pathFromText(name);
  const std::filesystem::path target = archive.path() / relative;
  // The file's bytes are long on stable storage; the flush through the new name makes the file's own
  // record of its second name durable too, as for any file the output holds.
  if (TRY(linkNoReplace(packages, relative, archive, relative))) return syncPath(target);
  return copyVerified(ctx, packages.path() / relative, target, kFileMode);
}

// Every folder of the output with its entries on stable storage, so that the rename that publishes
// the output never shows a folder whose names could still be lost.
Result<> syncFolders(const std::filesystem::path& root) {
  const dirHandle top = TRY(openDir(root));
  return walkTree(top, ".", [&](const walkEntry& entry, const std::optional<Error>& err) -> Result<walkStep> {
    if (err) return *err;
    if (!entry.Info->isDirectory()) return walkStep::proceed;
    TRY(syncDir(TRY(openSubdir(top, pathFromText(entry.Path)))));
    return walkStep::proceed;
  });
}

}  // namespace

Result<> assembleOutput(const Context& ctx, const std::filesystem::path& workFolder, jobManifest& manifest,
                        const progressFunc& progress, const creationOptions& options, const provenDigests& proven) {
  const std::filesystem::path output = workFolder / pathFromText(kWorkOutputFolder);
  // An earlier run may have stopped halfway through the layout; its output is rebuilt, never patched.
  TRY(removeWorkOutput(output));
  TRY(makeDir(output, kDirMode));
  TRY(makeDir(output / pathFromText(kArchiveFolder), kDirMode));
  const dirHandle packages = TRY(openDir(workFolder / pathFromText(kPackagesFolder)));
  const dirHandle archive = TRY(openDir(output / pathFromText(kArchiveFolder)));
  for (const packageInfo& package : manifest.Packages) {
    TRY(ctx.err());
    TRY(placePackage(ctx, packages, archive, package.Name));
  }
  return prepareMedia(ctx, output, manifest, progress, options, &proven);
}

Result<> publishOutput(const std::filesystem::path& workFolder, const std::filesystem::path& target) {
  const char* const taken = "Výsledný priečinok tejto požiadavky už existuje. Nič sa neprepíše";
  const Result<fileInfo> existing = lstatPath(target);
  if (existing) return Error(taken);
  if (!isNotExist(existing.error())) return Error::wrapping(taken, {existing.error()});
  TRY(syncFolders(workFolder / pathFromText(kWorkOutputFolder)));
  TRY(renameNoReplace(workFolder / pathFromText(kWorkOutputFolder), target));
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
