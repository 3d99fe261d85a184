/*
 * Builds the label and the two-line summary of a loaded archive from its manifest, with the set
 * count looked up in the records stored near it.
 */
#include "flows/archive_identity.hpp"

#include <filesystem>

#include "base/format.hpp"
#include "base/format_bytes.hpp"
#include "media/reference_records.hpp"
#include "platform/paths.hpp"
#include "ui/display_date.hpp"

namespace custodex {

std::int64_t preparedSets(const loadedJob& job) {
  const std::string& id = job.Manifest.ArchiveID;
  // A record found here settles the answer, even with a count of 0; the first disc's folder is not
  // tried then.
  if (const auto identity = recordedIdentity(job.Folder, id)) return identity->Sets;
  // Without discs, front() below would be undefined.
  if (job.Manifest.Discs.empty()) return 0;
  const auto first = recordedIdentity(job.Folder / pathFromText(job.Manifest.Discs.front().Label), id);
  return first ? first->Sets : 0;
}

archiveIdentity identifyArchive(const loadedJob& job) {
  const jobManifest& manifest = job.Manifest;
  const auto discs = static_cast<std::int64_t>(manifest.Discs.size());
  std::string details = sprintf("Vytvorený: %s · Veľkosť: %s\nSúbory: %d · Balíky: %d", displayDate(manifest.CreatedAt),
                                formatBytes(manifest.SourceBytes), manifest.OriginalFileCount, manifest.PackageCount);
  // Zero means unknown and drops the sets: 3 discs with 2 sets end in "Disky v sade: 3 · Sady: 2",
  // with 0 in "Disky: 3".
  if (const std::int64_t sets = preparedSets(job))
    details += sprintf(" · Disky v sade: %d · Sady: %d", discs, sets);
  else
    details += sprintf(" · Disky: %d", discs);
  return {.Label = manifest.ArchiveName.empty() ? manifest.ArchiveID : manifest.ArchiveName,
          .Details = std::move(details)};
}

}  // namespace custodex
