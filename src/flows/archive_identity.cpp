#include "flows/archive_identity.hpp"

#include <filesystem>

#include "base/format.hpp"
#include "base/format_bytes.hpp"
#include "formats/json/strict.hpp"
#include "media/reference_records.hpp"
#include "package/metadata.hpp"
#include "platform/paths.hpp"
#include "ui/display_date.hpp"

namespace custodex {
namespace {

// medium.json is a few hundred bytes; anything much larger is not one.
constexpr std::int64_t kMediumFileLimit = 65'536;

std::int64_t setsRecordedIn(const std::filesystem::path& file, const jobManifest& manifest) {
  const Result<Bytes> bytes = readBoundedFile(file, kMediumFileLimit);
  if (!bytes) return 0;
  mediumIdentity identity;
  if (!jsonStrict(ByteView(*bytes), identity)) return 0;
  // Only the identity of this very archive counts, and only a count the preparation could write.
  if (identity.Schema != kMediumSchema || identity.ArchiveID != manifest.ArchiveID || identity.Sets < 1 ||
      identity.Sets > kMaxSets)
    return 0;
  return identity.Sets;
}

}  // namespace

std::int64_t preparedSets(const loadedJob& job) {
  if (const std::int64_t sets = setsRecordedIn(job.Folder / pathFromText(kMediumFileName), job.Manifest)) return sets;
  if (job.Manifest.Discs.empty()) return 0;
  return setsRecordedIn(job.Folder / pathFromText(job.Manifest.Discs.front().Label) / pathFromText(kMediumFileName),
                        job.Manifest);
}

archiveIdentity identifyArchive(const loadedJob& job) {
  const jobManifest& manifest = job.Manifest;
  const auto discs = static_cast<std::int64_t>(manifest.Discs.size());
  std::string details = sprintf("Vytvorený: %s · Veľkosť: %s\nSúbory: %d · Balíky: %d", displayDate(manifest.CreatedAt),
                                formatBytes(manifest.SourceBytes), manifest.OriginalFileCount, manifest.PackageCount);
  if (const std::int64_t sets = preparedSets(job))
    details += sprintf(" · Disky v sade: %d · Sady: %d", discs, sets);
  else
    details += sprintf(" · Disky: %d", discs);
  return {.Label = manifest.ArchiveName.empty() ? manifest.ArchiveID : manifest.ArchiveName,
          .Details = std::move(details)};
}

}  // namespace custodex
