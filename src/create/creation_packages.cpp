#include "create/creation_packages.hpp"

#include <optional>
#include <string>

#include "base/format.hpp"
#include "create/work_folder.hpp"
#include "package/file_hash.hpp"
#include "package/package_manifest.hpp"
#include "package/package_reader.hpp"
#include "package/package_writer.hpp"
#include "platform/paths.hpp"

namespace custodex {
namespace {

// The record of package `index` from an earlier run, when the file there is still exactly that
// package; the full read-back decides after this cheaper test.
Result<std::optional<packageInfo>> reusableRecord(const Context& ctx, const std::filesystem::path& file,
                                                  std::int64_t index, const creationCheckpoint& checkpoint,
                                                  const progressFunc& progress) {
  if (static_cast<std::int64_t>(checkpoint.Completed.size()) < index) return std::nullopt;
  const packageInfo& record = checkpoint.Completed[static_cast<std::size_t>(index - 1)];
  if (record.Index != index || record.Name != pathText(file.filename())) return std::nullopt;
  Result<fileDigest> digest = hashFileContext(ctx, file, progress);
  if (!digest) {
    // A cancelled look is no verdict on the file: treating it as stale would delete a verified
    // package on the way out.
    if (is(digest.error(), errContextCanceled)) return std::unexpected(digest.error());
    return std::nullopt;
  }
  if (digest->Sha256 != record.Sha256 || digest->Bytes != record.SizeBytes) return std::nullopt;
  return record;
}

packageManifest recordHeader(const jobManifest& manifest, std::int64_t index) {
  return packageManifest{.Schema = std::string(kPackageSchema),
                         .FormatVersion = kPackageFormatVersion,
                         .ArchiveID = manifest.ArchiveID,
                         .PackageIndex = index,
                         .PackageCount = manifest.PackageCount,
                         .Encryption = manifest.Encryption};
}

Result<packageInfo> writeNewPackage(const Context& ctx, const std::filesystem::path& file, std::int64_t index,
                                    const sourcePlan& plan, const jobPackages& packages, const jobManifest& manifest,
                                    const progressFunc& progress, const creationOptions& options,
                                    age::scryptMemo& memo) {
  // Whatever has the name was never recorded as verified here: a leftover of an interrupted write
  // or of a read-back that failed.
  TRY(removeOwnedFile(file));
  const std::string activity = sprintf("Vytváram balík %d/%d", index, manifest.PackageCount);
  const plannedPackage& planned = packages.Planned[static_cast<std::size_t>(index - 1)];
  return writePackage(ctx, {.Plan = plan,
                            .Package = planned,
                            .Limit = packages.Limit,
                            .Record = recordHeader(manifest, index),
                            .Output = file,
                            .Options = options,
                            .Memo = &memo,
                            .Known = packages.Known,
                            .Observe = [&](std::int64_t done, std::int64_t total) {
                              reportProgress(progress, {.Activity = activity, .Done = done, .Total = total});
                            }});
}

// Package `index` is verified: the manifest gains it, and the checkpoint lists the manifest's
// packages followed by the earlier run's records of the packages still to come.
Result<> recordPackage(const std::filesystem::path& workFolder, const packageInfo& info, creationCheckpoint& checkpoint,
                       jobManifest& manifest) {
  manifest.Packages.push_back(info);
  std::vector<packageInfo> completed = manifest.Packages;
  for (std::size_t i = manifest.Packages.size(); i < checkpoint.Completed.size(); ++i)
    completed.push_back(checkpoint.Completed[i]);
  checkpoint.Completed = std::move(completed);
  return saveCheckpoint(workFolder, checkpoint);
}

}  // namespace

Result<> writeJobPackages(const Context& ctx, const std::filesystem::path& workFolder, const sourcePlan& plan,
                          const jobPackages& packages, creationCheckpoint& checkpoint, jobManifest& manifest,
                          const progressFunc& progress, const creationOptions& options, provenDigests& proven) {
  const std::filesystem::path folder = workFolder / pathFromText(kPackagesFolder);
  TRY(safeWorkDirectory(folder));
  // One scrypt derivation per encrypted package: its read-back opens with the key it was written with.
  age::scryptMemo memo;
  for (std::int64_t index = 1; index <= manifest.PackageCount; ++index) {
    TRY(ctx.err());
    const std::filesystem::path file = folder / pathFromText(packageFileName(index, options.Private));
    std::optional<packageInfo> info = TRY(reusableRecord(ctx, file, index, checkpoint, progress));
    if (!info) info = TRY(writeNewPackage(ctx, file, index, plan, packages, manifest, progress, options, memo));
    // A reused package that fails here stops the run with the file untouched: it was verified once,
    // and whether it is the password or the file that is wrong is for the user to find out.
    TRY(readPackageFile(ctx, {.Path = file,
                              .Passphrase = options.Passphrase.view(),
                              .Job = &manifest,
                              .Listed = &*info,
                              .Progress = progress,
                              .Memo = &memo,
                              .Proven = &proven}));
    TRY(recordPackage(workFolder, *info, checkpoint, manifest));
  }
  return {};
}

}  // namespace custodex
