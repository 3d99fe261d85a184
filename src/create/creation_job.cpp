#include "create/creation_job.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "base/format.hpp"
#include "base/time.hpp"
#include "create/creation_packages.hpp"
#include "create/creation_publish.hpp"
#include "create/output_label.hpp"
#include "create/source_fingerprint.hpp"
#include "create/work_folder.hpp"
#include "create/work_lock.hpp"
#include "media/media.hpp"
#include "media/recovery.hpp"
#include "names/source_scan.hpp"
#include "package/metadata.hpp"
#include "package/package_manifest.hpp"
#include "package/planning.hpp"
#include "package/split_hash.hpp"
#include "platform/paths.hpp"
#include "platform/remove.hpp"

namespace custodex {
namespace {

constexpr std::string_view kCheckpointMedia[] = {"dvd", "bd25", "bd100"};

bool archivalMedium(std::string_view medium) {
  return std::ranges::find(kCheckpointMedia, medium) != std::ranges::end(kCheckpointMedia);
}

// The two checks below refuse options that no run could ever get past, whatever the selection. A new
// job makes them before it creates anything, since a work folder made for such options could never
// be finished; every run makes them again, since a resume brings its own recovery programs.

// 0 or less stands for the default limit.
Result<> validatePackageLimit(const creationOptions& options) {
  if (options.PackageLimit > 0 &&
      (options.PackageLimit < kMinimumPackageLimit || options.PackageLimit > kDefaultPackageLimit))
    return Error("Neplatný limit balíka");
  return {};
}

// The recovery programs are complete and fit onto one disc of the medium with room for a package.
Result<> validateProgramsAndRoom(const creationOptions& options) {
  TRY(validatePrograms(options.Programs));
  return checkMediumRoom(options);
}

// Everything one run works with. The checkpoint is the run's own copy, saved as it changes.
struct jobRun {
  const Context& Ctx;
  const std::filesystem::path& Work;
  const sourcePlan& Plan;
  creationCheckpoint& Checkpoint;
  const progressFunc& Progress;
  const creationOptions& Options;
};

// The selection must be the one the job was started from, name for name and byte for byte. The
// content digest is recorded on the first run and must come out the same on every later one. The
// files' digests are kept for the package writer.
Result<> proveSourcesAtStart(const jobRun& run, sourceDigests& digests) {
  const std::string stamp = TRY(sourceFingerprint(run.Ctx, run.Plan, false));
  if (stamp != run.Checkpoint.SourceStamp)
    return Error("Zdrojové súbory alebo názvy sa zmenili; rozpracovanú úlohu nemožno zamieňať za novú");
  reportProgress(run.Progress, {.Activity = "Overujem zdroje rozpracovanej úlohy", .Done = 0, .Total = run.Plan.bytes});
  const std::string digest = TRY(sourceFingerprint(run.Ctx, run.Plan, true, run.Progress, &digests));
  if (!run.Checkpoint.SourceDigest.empty() && digest != run.Checkpoint.SourceDigest)
    return Error("Obsah zdrojových súborov sa zmenil");
  run.Checkpoint.SourceDigest = digest;
  return saveCheckpoint(run.Work, run.Checkpoint);
}

// After the last package: whatever went wrong while reading the sources again, the packages can no
// longer be shown to hold what the sources hold now.
Result<> proveSourcesAtEnd(const jobRun& run) {
  TRY(recheckSources(run.Ctx, run.Plan));
  const Result<std::string> digest = sourceFingerprint(run.Ctx, run.Plan, true, run.Progress);
  if (!digest || *digest != run.Checkpoint.SourceDigest) {
    std::vector<Error> causes;
    if (!digest) causes.push_back(digest.error());
    return Error::wrapping("Zdrojové údaje sa počas prípravy zmenili", std::move(causes));
  }
  return {};
}

Result<std::vector<plannedPackage>> planJob(const jobRun& run, std::int64_t limit) {
  std::vector<plannedPackage> packages = TRY(planPackages(run.Ctx, run.Plan, run.Options.Private, limit));
  if (packages.size() > static_cast<std::size_t>(kMaxPackages)) return Error("Počet balíkov prekračuje limit webu");
  TRY(hashSplitSources(run.Ctx, run.Plan, packages, run.Progress));
  return packages;
}

// The manifest names the archive by its output label: what the published folder is called is what
// the person finds written on the discs and is shown when the archive is restored or checked.
Result<jobManifest> startManifest(const creationCheckpoint& checkpoint, const sourcePlan& plan,
                                  std::size_t packageCount) {
  const auto files = std::ranges::count_if(plan.items, [](const sourceItem& item) { return !item.info.isDirectory(); });
  return jobManifest{.Schema = std::string(kJobSchema),
                     .Format = std::string(kJobFormat),
                     .FormatVersion = kJobFormatVersion,
                     .ArchiveID = checkpoint.ID,
                     .ArchiveName = TRY(checkpointLabel(checkpoint)),
                     .Encryption = std::string(encryptionName(checkpoint.Private)),
                     .OriginalFileCount = files,
                     .SourceBytes = plan.bytes,
                     .PackageCount = static_cast<std::int64_t>(packageCount),
                     .Integrity = std::string(kIntegrityVerified)};
}

Result<jobResult> runJob(const jobRun& run) {
  TRY(validateOptions(run.Options));
  TRY(validatePackageLimit(run.Options));
  TRY(validateProgramsAndRoom(run.Options));
  fileHandle lock = TRY(acquireWorkLock(run.Work));
  sourceDigests proofDigests;
  TRY(proveSourcesAtStart(run, proofDigests));

  const std::int64_t limit = run.Options.PackageLimit > 0 ? run.Options.PackageLimit : kDefaultPackageLimit;
  const std::vector<plannedPackage> packages = TRY(planJob(run, limit));
  jobManifest manifest = TRY(startManifest(run.Checkpoint, run.Plan, packages.size()));
  provenDigests proven;
  TRY(writeJobPackages(run.Ctx, run.Work, run.Plan, {.Planned = packages, .Limit = limit, .Known = &proofDigests},
                       run.Checkpoint, manifest, run.Progress, run.Options, proven));
  TRY(proveSourcesAtEnd(run));

  manifest.CreatedAt = formatLocalTime(nowUnixSeconds());
  TRY(assembleOutput(run.Ctx, run.Work, manifest, run.Progress, run.Options, proven));
  TRY(run.Ctx.err());
  const std::filesystem::path published = TRY(publishedFolder(run.Work.parent_path(), run.Checkpoint));
  TRY(publishOutput(run.Work, published));

  jobResult result{.Output = pathText(published), .Manifest = std::move(manifest), .Sets = run.Checkpoint.Sets};
  if (Result<> removed = removeWorkFolder(lock, run.Work); !removed) {
    // The archive is complete and in place, so the run succeeded; what is left for a resume to
    // remove travels with the result.
    result.LeftoverWorkFolder = pathText(run.Work);
    result.CleanupFailure =
        errorf("Archív bol dokončený, ale pracovný stav ostal v %s: %w", pathText(run.Work), removed.error());
  }
  return result;
}

creationCheckpoint newCheckpoint(const sourcePlan& plan, const creationOptions& options, std::string id,
                                 std::string started, std::string label, std::string stamp) {
  return creationCheckpoint{.Schema = std::string(kCheckpointSchema),
                            .ID = std::move(id),
                            .Started = std::move(started),
                            .OutputLabel = std::move(label),
                            .Private = options.Private,
                            .Medium = options.Medium,
                            .Sets = std::max(options.Sets, 1),
                            .ApprovedNames = options.NamesApproved,
                            .Sources = plan.sources,
                            .SourceStamp = std::move(stamp),
                            .Limit = options.PackageLimit,
                            .Capacity = options.TestCapacity};
}

}  // namespace

Error makeUnfinishedJobError(const std::filesystem::path& directory, const Error& cause) {
  std::string text = sprintf(
      "Príprava nie je dokončená. Dokončené balíky ostali bezpečne rozpracované. Zvoľte Vytvoriť archív → "
      "Pokračovať v rozpracovanej príprave.\nPracovný priečinok: %s\n%s",
      pathText(directory), cause.message());
  return Error::withPayload(std::move(text), unfinishedJobError{.Directory = pathText(directory), .Cause = cause},
                            {cause});
}

std::optional<Error> leftoverWorkError(const jobResult& result) {
  if (result.LeftoverWorkFolder.empty() || !result.CleanupFailure) return std::nullopt;
  return makeUnfinishedJobError(pathFromText(result.LeftoverWorkFolder), *result.CleanupFailure);
}

Result<jobResult> createResumableJob(const Context& ctx, const sourcePlan& plan, const progressFunc& progress,
                                     std::int64_t startUnixSeconds, const creationOptions& options) {
  return createResumableJob(ctx, plan, progress, startUnixSeconds, TRY(randomID()), options);
}

Result<jobResult> createResumableJob(const Context& ctx, const sourcePlan& plan, const progressFunc& progress,
                                     std::int64_t startUnixSeconds, std::string archiveID,
                                     const creationOptions& options) {
  TRY(validateOptions(options));
  if (!archivalMedium(options.Medium)) return Error("Vyberte archivačné médium");
  if (!plan.changes.empty() && !options.NamesApproved) return Error("Úpravy názvov neboli schválené");
  // Without a destination the work folder would land in the system's temporary folder, where
  // nobody would look for the archive.
  if (plan.destination.empty()) return Error("Vyberte priečinok pre výsledok");
  TRY(validatePackageLimit(options));
  TRY(validateProgramsAndRoom(options));
  TRY(recheckSources(ctx, plan));
  std::string stamp = TRY(sourceFingerprint(ctx, plan, false));
  std::string id = std::move(archiveID);
  std::string started = formatLocalTime(startUnixSeconds);
  std::string label = TRY(outputLabel(started, id));

  const std::filesystem::path work = TRY(createWorkFolder(pathFromText(plan.destination)));
  creationCheckpoint checkpoint =
      newCheckpoint(plan, options, std::move(id), std::move(started), std::move(label), std::move(stamp));
  if (Result<> saved = saveCheckpoint(work, checkpoint); !saved) {
    // A folder without a checkpoint could never be resumed; it goes, and the job never existed.
    const Result<> removed = removeAll(work);
    return *joinErrors({saved.error(), errorOf(removed)});
  }
  return continueCreation(ctx, work, plan, std::move(checkpoint), progress, options);
}

Result<jobResult> continueCreation(const Context& ctx, const std::filesystem::path& workFolder, const sourcePlan& plan,
                                   creationCheckpoint checkpoint, const progressFunc& progress,
                                   const creationOptions& options) {
  const jobRun run{
      .Ctx = ctx, .Work = workFolder, .Plan = plan, .Checkpoint = checkpoint, .Progress = progress, .Options = options};
  Result<jobResult> result = runJob(run);
  if (!result) return makeUnfinishedJobError(workFolder, result.error());
  return result;
}

}  // namespace custodex
