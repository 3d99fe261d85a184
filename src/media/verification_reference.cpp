/*
 * Lists and hashes the files of prepared disc folders and assembles the pre-write reference from
 * them. finishPrewriteReference goes through the sets in order, builds each folder of a further
 * set from its counterpart in set 1, and passes each folder to referenceFiles. The finished record
 * is validated, measured and only then written. Set 1 and the output manifest must already be
 * final, because their bytes are what gets copied and hashed.
 */
#include "media/verification_reference.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "base/format.hpp"
#include "base/time.hpp"
#include "base/version.hpp"
#include "media/disc_progress.hpp"
#include "media/further_set.hpp"
#include "media/verified_write.hpp"
#include "package/metadata.hpp"
#include "package/proven_digests.hpp"
#include "platform/dir.hpp"
#include "platform/paths.hpp"
#include "platform/walk.hpp"

namespace custodex {
namespace {

// The usable space of a disc: what the exact capacity check after each disc folder allows.
std::int64_t usableBytes(const discInfo& disc) { return disc.CapacityBytes - disc.ReserveBytes; }

// ManifestSha256 and Media stay empty here; finishPrewriteReference fills them in before
// validation, which would refuse the record as it leaves this function.
prewriteReference startReference(const jobManifest& manifest, std::string_view referenceID, int sets) {
  return prewriteReference{
      .Schema = std::string(kReferenceSchema),
      .ReferenceID = std::string(referenceID),
      .CreatedAt = formatLocalTime(nowUnixSeconds()),
      // The format generation that wrote the reference, not the build flavour.
      .AppVersion = projectVersion(),
      .Manifest = manifest,
      .Sets = sets,
  };
}

}  // namespace

Result<std::vector<referenceFile>> referenceFiles(const Context& ctx, const std::filesystem::path& folder,
                                                  const provenDigests* known, const progressFunc& report,
                                                  std::string activity) {
  const dirHandle root = TRY(openDir(folder));
  std::vector<referenceFile> files;
  std::int64_t listed = 0;
  TRY(walkTree(root, ".", [&](const walkEntry& entry, const std::optional<Error>& err) -> Result<walkStep> {
    // A walk error ends the listing, so a folder that could not be read fails the call instead of
    // yielding a shorter list.
    if (err) return *err;
    TRY(ctx.err());
    if (entry.Info->isDirectory()) return walkStep::proceed;
    if (!entry.Info->isRegular()) return Error("Neplatný súbor pripraveného média");
    // This size serves the progress total; the hashing loop below replaces it with the size that
    // comes with the digest.
    files.push_back({.Path = entry.Path, .SizeBytes = entry.Info->Size});
    listed += entry.Info->Size;
    return walkStep::proceed;
  }));
  // Listed first and hashed afterwards, so that the progress has its total before the first byte.
  stepProgress progress(report, std::move(activity), listed);
  progress.start();
  for (referenceFile& file : files) {
    const copyObserver observe = progress.step();
    const fileDigest digest = TRY(hashFileKnown(ctx, folder / pathFromText(file.Path), known,
                                                [&](const progressEvent& event) { observe(event.Done); }));
    // Size and digest are taken from the same result, so the record does not pair a size seen
    // during the walk with a digest obtained later.
    file.SizeBytes = digest.Bytes;
    file.Sha256 = digest.Sha256;
    // Reports the file's full size once more, so its bytes are counted even if hashing sent no
    // event for it.
    observe(digest.Bytes);
  }
  progress.finish();
  // The walk orders each folder by name, which is not the order of whole paths ("A.txt" sorts before
  // "A/b" but is walked after it).
  std::sort(files.begin(), files.end(), [](const referenceFile& a, const referenceFile& b) { return a.Path < b.Path; });
  // Numbering has to follow the sort, because validateFileList expects each identifier to match
  // its position. With "A.txt" and "A/b", "A.txt" becomes F000001 and "A/b" F000002, since '.'
  // sorts before '/'.
  for (std::size_t i = 0; i < files.size(); ++i) files[i].ID = referenceFileID(i + 1);
  return files;
}

Result<> finishPrewriteReference(const Context& ctx, const std::filesystem::path& output, const jobManifest& manifest,
                                 std::string_view referenceID, const progressFunc& progress,
                                 const creationOptions& options, const provenDigests* known) {
  const int sets = setCount(options);
  prewriteReference reference = startReference(manifest, referenceID, sets);
  // The digest comes from the manifest file on disk, while the record embeds the manifest in
  // memory. validateReference later hashes the encoded in-memory manifest against this value, so
  // the two differing in content stops the preparation.
  reference.ManifestSha256 = TRY(hashFileContext(ctx, output / pathFromText(kManifestFileName))).Sha256;

  const auto discs = static_cast<std::int64_t>(manifest.Discs.size());
  for (std::int64_t set = 1; set <= sets; ++set) {
    for (std::int64_t disc = 1; disc <= discs; ++disc) {
      const std::filesystem::path folder = preparedDiscDir(output, manifest, set, disc);
      mediumIdentity identity = newMediumIdentity(manifest, referenceID, set, disc, options);
      // Set 1 is only read. A further set's folder must be built before referenceFiles lists it,
      // and it takes the identity created above, because medium.json differs between sets. The
      // identity is moved into the reference afterwards, so it must not be used past that point.
      if (set >= 2) {
        const discInfo& record = manifest.Discs[static_cast<std::size_t>(disc - 1)];
        TRY(prepareFurtherSetDisc(ctx, preparedDiscDir(output, manifest, 1, disc), folder, identity,
                                  usableBytes(record), progress, discActivity(set, disc, discs, sets)));
      }
      std::string activity = sprintf("Pripravujem referenciu – sada %d/%d, disk %d/%d", set, sets, disc, discs);
      std::vector<referenceFile> files = TRY(referenceFiles(ctx, folder, known, progress, std::move(activity)));
      reference.Media.push_back({.Identity = std::move(identity), .Files = std::move(files)});
    }
  }

  // Validation runs on the complete record, since the media count can only match once all sets
  // have been added. A failure returns before the reference file is created.
  TRY(validateReference(reference));
  // Encoded once: the text measured is the text written, exactly as saveJSON would write it.
  const std::string text = indentedJSON(reference);
  // The added byte makes the limit exclusive: a text of exactly kMetadataLimit bytes is refused,
  // and one byte less passes.
  if (static_cast<std::int64_t>(text.size()) + 1 > kMetadataLimit)
    return Error("Predzápisová referencia prekračuje limit metadát");
  return writeSynced(output / pathFromText(kReferenceFileName), std::string_view(text), kFileMode);
}

}  // namespace custodex
