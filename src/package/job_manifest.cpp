#include "package/job_manifest.hpp"

#include <limits>
#include <optional>

#include "base/format.hpp"
#include "base/system_text.hpp"
#include "base/time.hpp"
#include "formats/json/strict.hpp"
#include "package/metadata.hpp"
#include "package/options.hpp"
#include "platform/paths.hpp"

namespace custodex {
namespace {

constexpr std::int64_t kMinPackageBytes = 1'024;
constexpr std::int64_t kMaxPackageCount = 999'999'999;

bool knownMedium(std::string_view medium) {
  return medium == "folder" || medium == "dvd" || medium == "bd25" || medium == "bd100";
}

Result<> validateDiscs(const jobManifest& job) {
  for (std::size_t i = 0; i < job.Discs.size(); ++i) {
    const discInfo& disc = job.Discs[i];
    const auto position = static_cast<std::int64_t>(i + 1);
    if (disc.Medium != job.Discs.front().Medium) return Error("Jedna zákazka musí používať jeden druh média");
    if (!knownMedium(disc.Medium)) return Error("Neznámy druh média v manifeste");
    const bool reserveFits = disc.CapacityBytes == 0 || disc.ReserveBytes < disc.CapacityBytes;
    if (disc.Index != position || disc.Label != discLabel(position) || disc.State != kDiscPrepared ||
        disc.CapacityBytes < 0 || disc.ReserveBytes < 0 || !reserveFits)
      return Error("Neplatné priradenie diskov");
  }
  return {};
}

Result<> validatePackages(const jobManifest& job) {
  const bool isPrivate = job.Encryption == "age-scrypt";
  const auto discCount = static_cast<std::int64_t>(job.Discs.size());
  std::int64_t total = 0;
  for (std::size_t j = 0; j < job.Packages.size(); ++j) {
    const packageInfo& p = job.Packages[j];
    const auto position = static_cast<std::int64_t>(j + 1);
    if (p.Index != position || p.Name != packageFileName(position, isPrivate) || p.SizeBytes < kMinPackageBytes ||
        p.SizeBytes > kDefaultPackageLimit || !validDigest(p.Sha256) || p.Disc < 1 || p.Disc > discCount)
      return errorf("Chybný záznam balíka %d", position);
    if (total > std::numeric_limits<std::int64_t>::max() - p.SizeBytes) return Error("Príliš veľký súčet balíkov");
    total += p.SizeBytes;
  }
  return {};
}

}  // namespace

std::string packageFileName(std::int64_t index, bool isPrivate) {
  return sprintf("archive-%09d", index) + (isPrivate ? ".tar.age" : ".tar");
}

std::string discLabel(std::int64_t index) { return sprintf("disk%02d", index); }

Result<> validateJob(const jobManifest& job) {
  if (job.Schema != kJobSchema || job.Format != kJobFormat || job.FormatVersion != kJobFormatVersion ||
      !validID(job.ArchiveID))
    return Error("Nepodporovaný alebo chybný manifest zákazky");
  if (job.Encryption != "none" && job.Encryption != "age-scrypt") return Error("Neznámy režim šifrovania");
  if (!parseRFC3339(job.CreatedAt)) return Error("Neplatný dátum manifestu");
  const auto packages = static_cast<std::int64_t>(job.Packages.size());
  const auto discs = static_cast<std::int64_t>(job.Discs.size());
  if (!textOption(job.ArchiveName) || job.OriginalFileCount < 0 || job.SourceBytes < 0 || job.PackageCount < 1 ||
      job.PackageCount != packages || job.PackageCount > kMaxPackageCount || discs < 1 || discs > kMaxDiscs ||
      packages > kMaxPackages)
    return Error("Neplatné počty alebo identifikácia zákazky");
  if (job.Integrity != kIntegrityVerified) return Error("Zákazka nemá dokončené overenie integrity");
  TRY(validateDiscs(job));
  return validatePackages(job);
}

Result<std::filesystem::path> findManifest(const std::filesystem::path& location) {
  const fileInfo info = TRY(statPath(location));
  std::filesystem::path folder = TRY(absolutePath(location));
  if (!info.isDirectory()) {
    if (folder.filename() == "manifest.json") return folder;
    folder = folder.parent_path();
  }
  // A manifest the user may not even look at is not missing: the refusal is what they must learn.
  std::optional<Error> refused;
  for (const std::filesystem::path& candidate : {folder / "manifest.json", folder.parent_path() / "manifest.json"}) {
    const Result<fileInfo> found = statPath(candidate);
    if (found && found->isRegular()) return candidate;
    if (!found && !refused && isAccessDenied(found.error())) refused = found.error();
  }
  if (refused) return *refused;
  return Error("V tomto umiestnení chýba manifest.json");
}

Result<loadedJob> loadJob(const std::filesystem::path& location) {
  const Result<loadedJob> loaded = [&]() -> Result<loadedJob> {
    const std::filesystem::path path = TRY(findManifest(location));
    const Bytes data = TRY(readBoundedFile(path, kMetadataLimit));
    loadedJob job;
    TRY(jsonStrict(data, job.Manifest));
    TRY(validateJob(job.Manifest));
    job.Folder = path.parent_path();
    return job;
  }();
  // The manifest is read from a disc or its copy: one its reader may not open needs its owner.
  if (!loaded) return withReadAsOwnerAdvice(loaded.error());
  return loaded;
}

}  // namespace custodex
